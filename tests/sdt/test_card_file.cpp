// SPDX-License-Identifier: Apache-2.0
// Card descriptions as integrators write them: what the loader accepts and what it refuses.
#include "card_model.h"
#include "sdt_reader_fixture.h"

using zzemu::CardModel;
using zzemu::parseCard;

// Each text is parsed into a fresh card and must fail with an error containing the given fragment,
// so the message has to point at the cause and not just report a failure. The base directory does
// not exist, which makes the photo_file case fail at opening. Which keys are known depends on the
// layout: pass_number is refused for a resident card and name for a foreigner card.
TEST(CardFile, RefusesWhatWouldNotMakeACard)
{
    // The two bad byte strings differ in kind: F0 9F 98 is a four-byte sequence cut short, while
    // ED A0 BD is complete but encodes the surrogate U+D83D, which UTF-8 forbids. The value 012
    // fails because three digits do not make whole bytes.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"layout = passport\n", "line 1 (layout)"},
        {"layout = resident\nname\n", "line 2: expected key = value"},
        {"layout = resident\npass_number = H1\n", "unknown key"},
        {"layout = foreigner\nname = x\n", "unknown key"},
        {"sex = 12\n", "longer than the field's 1 characters"},
        {"name = \xF0\x9F\x98\n", "not UTF-8"},
        {"name = \xED\xA0\xBD\n", "not UTF-8"},
        {"name = \\u12G4\n", "four hexadecimal digits"},
        {"name = a\\\n", "not UTF-8"},
        {"card_manage = 0G\n", "hexadecimal"},
        {"new_app = 012\n", "hexadecimal"},
        {"fingerprint = maybe\n", "yes or no"},
        {"photo_file = no-such-photo.bin\n", "cannot read"},
    };
    for (const Case& c : cases) {
        CardModel card;
        std::string error;
        EXPECT_FALSE(parseCard(c.text, "/nonexistent", card, error)) << c.text;
        // A substring is compared, so the rest of the wording may change without breaking the
        // test.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    }
}

// File names in a description resolve against the directory passed to parseCard, not the working
// directory. The hex value mixes letter case and has a space between bytes, and both must be
// accepted. The card type lands at byte 248 of the text block as a little-endian unit, so 'X' is
// followed by a zero byte.
TEST(CardFile, BlocksComeFromFilesBesideTheCard)
{
    Outputs o; // a fresh directory
    const Bytes photo = {1, 2, 3};
    const Bytes fingerprint(512, 0x7E);
    for (auto& [name, bytes] : {std::pair<std::string, Bytes>{"p.bin", photo}, {"f.bin", fingerprint}}) {
        FILE* f = std::fopen((o.dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    CardModel card;
    std::string error;
    ASSERT_TRUE(parseCard("# a comment\n\nlayout = permit\ncard_type = X\nphoto_file = p.bin\n"
                          "fingerprint_file = f.bin\ncard_manage = 0a 0B\n",
                          o.dir, card, error))
        << error;
    EXPECT_EQ(card.photo, photo);
    EXPECT_EQ(card.fingerprint, fingerprint);
    EXPECT_EQ(card.cardManage, Bytes({0x0A, 0x0B}));
    EXPECT_EQ(card.text.size(), zzemu::kTextBlockSize);
    EXPECT_EQ(card.text[248], 'X');
    EXPECT_EQ(card.text[249], 0);
    // The destructor of Outputs unlinks just its own block files, and rmdir fails on a directory
    // that still holds something, so these two have to go first.
    unlink((o.dir + "/p.bin").c_str());
    unlink((o.dir + "/f.bin").c_str());
}

// Text beyond plain UCS-2: a character outside the basic plane becomes its surrogate pair,
// an escape puts one unit as given (a lone surrogate, which UTF-8 cannot carry).
TEST(CardFile, TextBecomesUtf16UnitsWithPairsAndEscapes)
{
    // U+20BB7 less 0x10000 is 0x10BB7; its upper bits 0x42 give 0xD842 and its lower ten bits
    // 0x3B7 give 0xDFB7. In the second value the B after the escape is itself a hex digit, which
    // shows that an escape takes exactly four.
    const struct {
        const char* value;
        std::vector<uint16_t> units;
    } cases[] = {
        {"\xF0\xA0\xAE\xB7\xE7\x94\xB0", {0xD842, 0xDFB7, 0x7530}},
        {"A\\uD842B", {u'A', 0xD842, u'B'}},
        {"\\udc00", {0xDC00}},
        {"a\\\\b", {u'a', u'\\', u'b'}},
    };
    for (const auto& c : cases) {
        CardModel card;
        std::string error;
        ASSERT_TRUE(parseCard(std::string("name = ") + c.value + "\n", ".", card, error)) << c.value << ": " << error;
        // The name fills the first 15 units, 30 bytes, low byte first. Units past the expected
        // ones must be spaces, not zeros.
        for (size_t i = 0; i < 15; ++i) {
            const uint16_t unit = uint16_t(card.text[2 * i] | card.text[2 * i + 1] << 8);
            EXPECT_EQ(unit, i < c.units.size() ? c.units[i] : u' ') << c.value << " unit " << i;
        }
    }
    CardModel card;
    std::string error;
    EXPECT_FALSE(parseCard("sex = \xF0\xA0\xAE\xB7\n", ".", card, error)) << "a pair takes two units of a 1-unit field";
}
