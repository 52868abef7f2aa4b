// SPDX-License-Identifier: Apache-2.0
// SDT_CardToJson: the members its flags add, the size protocol, refusals, the largest card.
#include "card_block.h"
#include "zuzarizez.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::ordered_json;

// A null fingerprint is passed on as a null pointer with size 0. A failed decode is recorded but
// does not stop the test, so the caller still gets a card.
std::unique_ptr<ZZ_Card> decoded(const std::vector<unsigned char>& text, const std::vector<unsigned char>& photo,
                                 const std::vector<unsigned char>* fingerprint)
{
    auto card = std::make_unique<ZZ_Card>();
    EXPECT_EQ(SDT_DecodeCard(text.data(), int(text.size()), photo.data(), int(photo.size()),
                             fingerprint ? fingerprint->data() : nullptr, fingerprint ? int(fingerprint->size()) : 0,
                             card.get()),
              ZZ_TEXT_OK);
    return card;
}

std::string render(const ZZ_Card& card, int flags)
{
    std::vector<char> out(ZZ_CARD_JSON_MAX_SIZE);
    // No valid length is negative, so a call that leaves len unset fails the comparison with
    // strlen. On success the length leaves out the terminator.
    int len = -1;
    EXPECT_EQ(SDT_CardToJson(&card, flags, out.data(), int(out.size()), &len), ZZ_TEXT_OK);
    EXPECT_EQ(len, int(std::strlen(out.data())));
    return std::string(out.data(), size_t(len));
}

TEST(CardJson, FlagsAddThePhotoTheFingerprintAndIndentation)
{
    auto text = blankBlock(u' ');
    // Two UCS-2 characters, low byte first: U+5F20 and U+4E09 fill bytes 0 to 3 with 20 5F 09 4E.
    putText(text, 0, u"张三");
    const std::vector<unsigned char> photo(1024, 1), fingerprint = {0x01, 0x02, 0x03, 0x04};
    const auto card = decoded(text, photo, &fingerprint);

    const std::string plain = render(*card, 0);
    EXPECT_EQ(plain.find('\n'), std::string::npos) << "one line without ZZ_JSON_INDENT";
    const ordered_json j = ordered_json::parse(plain);
    EXPECT_EQ(j.at("schemaVersion"), ZZ_CARD_JSON_SCHEMA_VERSION);
    EXPECT_TRUE(j.at("photo").is_null());
    EXPECT_FALSE(j.contains("photoError")) << "the decoder is not asked without ZZ_JSON_PHOTO";
    EXPECT_FALSE(j.contains("fingerprint"));
    // The sizes are those of the blocks passed in. ordered_json keeps insertion order and compares
    // by it, so this also fixes the order of the three members.
    EXPECT_EQ(j.at("blocks"), (ordered_json{{"text", 256}, {"photo", 1024}, {"fingerprint", 4}}));

    const ordered_json withPrint = ordered_json::parse(render(*card, ZZ_JSON_FINGERPRINT));
    // Base64 of the four bytes: 01 02 03 gives AQID, and the lone 04 gives BA with two padding
    // signs.
    EXPECT_EQ(withPrint.at("fingerprint"), "AQIDBA==");

    const std::string indented = render(*card, ZZ_JSON_INDENT);
    // Searching backwards from position 0 can only match at the start, so this is a prefix check.
    // The blank type character comes out as "resident".
    EXPECT_EQ(indented.rfind("{\n  \"schemaVersion\": 1,\n  \"cardType\": \"resident\",\n", 0), 0u) << indented;
    EXPECT_EQ(ordered_json::parse(indented), j);

    // No decoder is installed beside the test: the photo is null and the failure in words.
    const ordered_json withPhoto = ordered_json::parse(render(*card, ZZ_JSON_PHOTO));
    EXPECT_TRUE(withPhoto.at("photo").is_null());
    EXPECT_NE(withPhoto.at("photoError").get<std::string>().find("libwlt.so"), std::string::npos);

    // With neither optional block, asking for the fingerprint gives a null member, while the block
    // sizes leave it out.
    const auto noFingerprint = decoded(text, {}, nullptr);
    const ordered_json none = ordered_json::parse(render(*noFingerprint, ZZ_JSON_FINGERPRINT | ZZ_JSON_PHOTO));
    EXPECT_TRUE(none.at("fingerprint").is_null());
    EXPECT_FALSE(none.contains("photoError")) << "no photo block: nothing failed";
    EXPECT_FALSE(none.at("blocks").contains("fingerprint"));
}

TEST(CardJson, TooSmallABufferIsToldItsSizeAndNotWritten)
{
    const auto card = decoded(blankBlock(u'J'), {}, nullptr);
    const std::string whole = render(*card, 0);
    // One byte more than the text, for the terminator. The 'x' fill shows whether a refused call
    // wrote anything.
    std::vector<char> out(whole.size() + 1, 'x');
    int len = 0;
    // Both sizes are too small: the first has no room at all, the second lacks only the
    // terminator's byte.
    for (int size : {0, int(whole.size())}) {
        EXPECT_EQ(SDT_CardToJson(card.get(), 0, out.data(), size, &len), ZZ_TEXT_ERR_SPACE) << size;
        // On refusal the length counts the terminator, unlike on success, so it is the exact
        // buffer size to retry with.
        EXPECT_EQ(len, int(whole.size() + 1));
        EXPECT_EQ(out[0], 'x');
    }
    // Must stop the test on failure: out would still be all 'x' without a terminator, and the
    // string built next would read past its end.
    ASSERT_EQ(SDT_CardToJson(card.get(), 0, out.data(), int(whole.size() + 1), &len), ZZ_TEXT_OK);
    EXPECT_EQ(std::string(out.data()), whole);
}

TEST(CardJson, RefusesWhatIsNoDecodedCard)
{
    const auto card = decoded(blankBlock(u' '), {}, nullptr);
    auto garbage = std::make_unique<ZZ_Card>();
    // Fills every field with a nonzero pattern, so the struct has the right size but was never
    // produced by the decoder.
    std::memset(garbage.get(), 0x55, sizeof *garbage);
    char out[64] = "x";
    int len = 7;
    EXPECT_EQ(SDT_CardToJson(nullptr, 0, out, sizeof out, &len), ZZ_TEXT_ERR_PARAM);
    EXPECT_EQ(SDT_CardToJson(card.get(), 0, nullptr, sizeof out, &len), ZZ_TEXT_ERR_PARAM);
    EXPECT_EQ(SDT_CardToJson(card.get(), 0, out, sizeof out, nullptr), ZZ_TEXT_ERR_PARAM);
    EXPECT_EQ(SDT_CardToJson(card.get(), 8, out, sizeof out, &len), ZZ_TEXT_ERR_PARAM) << "unknown flag";
    EXPECT_EQ(SDT_CardToJson(garbage.get(), 0, out, sizeof out, &len), ZZ_TEXT_ERR_PARAM);
    // One check covers all the refusals above: the text and the length still hold their starting
    // values.
    EXPECT_EQ(std::string(out), "x");
    EXPECT_EQ(len, 7);
}

// The most a card can take: the longest layout's fields all escaped (control characters take
// six bytes each), largest blocks, every flag.
TEST(CardJson, TheLargestCardFitsTheDocumentedSize)
{
    for (char16_t type : {u' ', u'J', u'I'}) {
        std::vector<unsigned char> text(ZZ_BLOCK_MAX_SIZE, 0x01);
        // Puts a real type character over the fill, low byte first. All three types are ASCII, so
        // the high byte is 0.
        text[248] = static_cast<unsigned char>(type);
        text[249] = 0;
        const std::vector<unsigned char> photo(ZZ_BLOCK_MAX_SIZE, 0xFF), fingerprint(ZZ_BLOCK_MAX_SIZE, 0xEE);
        const auto card = decoded(text, photo, &fingerprint);
        std::vector<char> out(ZZ_CARD_JSON_MAX_SIZE);
        int len = 0;
        const int flags = ZZ_JSON_PHOTO | ZZ_JSON_FINGERPRINT | ZZ_JSON_INDENT;
        // Without a decoder this length has no photo in it, so the check that follows adds the
        // photo's base64 size: four characters for every three bytes, rounded up, so 4 bytes would
        // take 8.
        ASSERT_EQ(SDT_CardToJson(card.get(), flags, out.data(), int(out.size()), &len), ZZ_TEXT_OK);
        // The photo's base64 BMP when a decoder is there: room for it must be left.
        EXPECT_LT(len + 4 * ((ZZ_PHOTO_BMP_SIZE + 2) / 3), ZZ_CARD_JSON_MAX_SIZE) << "type " << char(type);
    }
}

} // namespace
