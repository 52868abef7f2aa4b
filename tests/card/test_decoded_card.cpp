// SPDX-License-Identifier: Apache-2.0
// The decoded card: layouts, trimmed and raw text, dates against the calendar, code names.
#include "card_block.h"
#include "zuzarizez.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Returns the card even when the decode failed, as an EXPECT does not leave the function;
// make_unique zeroes the struct first, so nothing in it is uninitialised. A negative textLen
// stands for the whole vector, while a smaller one lets a case present a cut block such as 249
// bytes.
std::unique_ptr<ZZ_Card> decode(const std::vector<unsigned char>& text, int textLen = -1)
{
    auto card = std::make_unique<ZZ_Card>();
    const int len = textLen < 0 ? int(text.size()) : textLen;
    EXPECT_EQ(SDT_DecodeCard(text.data(), len, nullptr, 0, nullptr, 0, card.get()), ZZ_TEXT_OK);
    return card;
}

std::vector<std::string> fieldNames(const ZZ_Card& card)
{
    std::vector<std::string> names;
    // order holds field ids in the layout's sequence, and fields is indexed by id, so the names
    // come out as the layout lists them and not in the sequence of the ids.
    for (int k = 0; k < card.fieldCount; ++k)
        names.push_back(card.fields[card.order[k]].name);
    return names;
}

// ---- layouts ----

struct LayoutCase {
    const char* what;
    char16_t type;
    // Passed to the decoder as the length, whatever the size of the vector, to try the limit from
    // both sides: 250 is decoded and 249 gives the unknown layout.
    int textLen;
    int layout;
    const char* layoutName;
    std::vector<std::string> fields;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.what;
}

class CardLayouts : public testing::TestWithParam<LayoutCase> {};

const std::vector<std::string> RESIDENT_FIELDS = {
    "name", "sex", "ethnicGroup", "birthDate", "address", "idNumber", "issuingAuthority", "validFrom", "validTo"};

TEST_P(CardLayouts, TheTypeCharacterPicksTheLayoutAndItsNamedFields)
{
    const LayoutCase& c = GetParam();
    // decode expects ZZ_TEXT_OK for every case, the unknown ones included: an unrecognised type
    // character or a 249-byte block is reported through the layout, not as an error. The record
    // decoders such as SDT_DecodeCNText differ, refusing a short block with ZZ_TEXT_ERR_PARAM.
    const auto card = decode(blankBlock(c.type), c.textLen);
    EXPECT_EQ(card->layout, c.layout);
    EXPECT_STREQ(card->layoutName, c.layoutName);
    EXPECT_EQ(fieldNames(*card), c.fields);
    int present = 0;
    // Counted over the whole array, since fieldNames sees just the entries that order lists; a
    // field filled in by mistake beyond them would go unnoticed otherwise. For an unknown layout
    // both numbers are 0.
    for (const ZZ_CardField& f : card->fields)
        present += f.kind != ZZ_FIELD_ABSENT;
    EXPECT_EQ(present, card->fieldCount) << "fields outside the layout must be absent";
    EXPECT_EQ(card->textLen, c.textLen);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CardLayouts,
    testing::Values(LayoutCase{"resident_space", u' ', 256, ZZ_CARD_RESIDENT, "resident", RESIDENT_FIELDS},
                    LayoutCase{"resident_nul", u'\0', 256, ZZ_CARD_RESIDENT, "resident", RESIDENT_FIELDS},
                    LayoutCase{"permit",
                               u'J',
                               256,
                               ZZ_CARD_PERMIT,
                               "permit",
                               {"name", "sex", "birthDate", "address", "idNumber", "issuingAuthority", "validFrom",
                                "validTo", "passNumber", "issueCount"}},
                    LayoutCase{"foreigner_I",
                               u'I',
                               256,
                               ZZ_CARD_FOREIGNER,
                               "foreigner",
                               {"englishName", "chineseName", "sex", "birthDate", "country", "permitNumber",
                                "issueDate", "validTo", "permitVersion", "authorityCode"}},
                    LayoutCase{"foreigner_Y",
                               u'Y',
                               250,
                               ZZ_CARD_FOREIGNER,
                               "foreigner",
                               {"englishName", "chineseName", "sex", "birthDate", "country", "permitNumber",
                                "issueDate", "validTo", "permitVersion", "authorityCode"}},
                    LayoutCase{"unknown_character", u'X', 256, ZZ_CARD_UNKNOWN, "unknown", {}},
                    LayoutCase{"lone_surrogate_character", 0xD800, 256, ZZ_CARD_UNKNOWN, "unknown", {}},
                    LayoutCase{"block_too_short", u' ', 249, ZZ_CARD_UNKNOWN, "unknown", {}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.what); });

TEST(DecodedCard, EveryFieldHasItsStableNameEvenWhenAbsent)
{
    // Null at first, so an id added to the enumeration without a name here fails the comparison
    // instead of being passed over.
    const char* names[ZZ_FIELD_COUNT] = {};
    names[ZZ_FIELD_NAME] = "name";
    names[ZZ_FIELD_ENGLISH_NAME] = "englishName";
    names[ZZ_FIELD_CHINESE_NAME] = "chineseName";
    names[ZZ_FIELD_SEX] = "sex";
    names[ZZ_FIELD_ETHNIC_GROUP] = "ethnicGroup";
    names[ZZ_FIELD_BIRTH_DATE] = "birthDate";
    names[ZZ_FIELD_ADDRESS] = "address";
    names[ZZ_FIELD_ID_NUMBER] = "idNumber";
    names[ZZ_FIELD_ISSUING_AUTHORITY] = "issuingAuthority";
    names[ZZ_FIELD_VALID_FROM] = "validFrom";
    names[ZZ_FIELD_VALID_TO] = "validTo";
    names[ZZ_FIELD_PASS_NUMBER] = "passNumber";
    names[ZZ_FIELD_ISSUE_COUNT] = "issueCount";
    names[ZZ_FIELD_COUNTRY] = "country";
    names[ZZ_FIELD_PERMIT_NUMBER] = "permitNumber";
    names[ZZ_FIELD_ISSUE_DATE] = "issueDate";
    names[ZZ_FIELD_PERMIT_VERSION] = "permitVersion";
    names[ZZ_FIELD_AUTHORITY_CODE] = "authorityCode";
    const auto card = decode(blankBlock(u'X'));
    for (int id = 0; id < ZZ_FIELD_COUNT; ++id)
        EXPECT_STREQ(card->fields[id].name, names[id]) << "field " << id;
}

// ---- text ----

TEST(DecodedCard, ValuesAreTrimmedUtf8WithTheRawTextBeside)
{
    // value drops the spaces at both ends and raw keeps them: "  Li Si" is 7 units, so 8 spaces
    // fill up the 15. Padding is counted in units, not bytes: the surrogate pair plus one
    // character is 3 units and 7 bytes, followed by 12 spaces. A zero unit ends both texts, and
    // that case gives its length because the pointer constructor would stop at the first zero.
    const struct {
        const char* what;
        std::u16string name; // put at offset 0 of a resident card: 15 units
        std::string value, raw;
    } cases[] = {
        {"padding", u"张三", "张三", "张三" + std::string(13, ' ')},
        {"spaces_before", u"  Li Si", "Li Si", "  Li Si" + std::string(8, ' ')},
        {"all_spaces", u"", "", std::string(15, ' ')},
        {"inner_space_kept", u"A B", "A B", "A B" + std::string(12, ' ')},
        {"surrogate_pair", u"\xD842\xDFB7田", "\xF0\xA0\xAE\xB7田", "\xF0\xA0\xAE\xB7田" + std::string(12, ' ')},
        {"lone_surrogate", u"A\xDC00", "A\xEF\xBF\xBD", "A\xEF\xBF\xBD" + std::string(13, ' ')},
        {"ends_at_nul", std::u16string(u"王\0\0", 3), "王", "王"},
    };
    for (const auto& c : cases) {
        auto block = blankBlock(u' ');
        putText(block, 0, c.name);
        const auto card = decode(block);
        EXPECT_EQ(std::string(card->fields[ZZ_FIELD_NAME].value), c.value) << c.what;
        EXPECT_EQ(std::string(card->fields[ZZ_FIELD_NAME].raw), c.raw) << c.what;
        EXPECT_EQ(card->fields[ZZ_FIELD_NAME].kind, ZZ_FIELD_TEXT) << c.what;
    }
}

TEST(DecodedCard, TheLongestFieldAtThreeBytesAUnitFits)
{
    auto block = blankBlock(u'I');
    // All 60 units are filled, so nothing is trimmed: 60 * 3 = 180 bytes, and value needs a 181st
    // for the terminator.
    putText(block, 0, std::u16string(60, u'\x4E00'));
    const auto card = decode(block);
    EXPECT_EQ(std::strlen(card->fields[ZZ_FIELD_ENGLISH_NAME].value), 180u);
}

// ---- dates ----

struct DateCase {
    const char* text; // 8 units at the field
    int field;
    int state, year, month, day;
};

TEST(DecodedCard, DatesAreCheckedAgainstTheCalendar)
{
    // 2000 is a leap year because 400 divides it and 1900 is not, so the same 29 February passes
    // in one and fails in the other. Year 1 is the lowest accepted; year 0 fails even with a real
    // month and day. Spaces or dashes among the digits fail too. The long-term text counts just in
    // ZZ_FIELD_VALID_TO and is invalid as a birth date or a start date.
    const DateCase cases[] = {
        {"19900101", ZZ_FIELD_BIRTH_DATE, ZZ_DATE_VALID, 1990, 1, 1},
        {"20000229", ZZ_FIELD_BIRTH_DATE, ZZ_DATE_VALID, 2000, 2, 29},
        {"99991231", ZZ_FIELD_VALID_TO, ZZ_DATE_VALID, 9999, 12, 31},
        {"00010101", ZZ_FIELD_VALID_FROM, ZZ_DATE_VALID, 1, 1, 1},
        {"20230231", ZZ_FIELD_BIRTH_DATE, ZZ_DATE_INVALID, 0, 0, 0},
        {"19000229", ZZ_FIELD_BIRTH_DATE, ZZ_DATE_INVALID, 0, 0, 0},
        {"20210431", ZZ_FIELD_VALID_FROM, ZZ_DATE_INVALID, 0, 0, 0},
        {"20211301", ZZ_FIELD_VALID_TO, ZZ_DATE_INVALID, 0, 0, 0},
        {"20211200", ZZ_FIELD_VALID_TO, ZZ_DATE_INVALID, 0, 0, 0},
        {"00000000", ZZ_FIELD_BIRTH_DATE, ZZ_DATE_INVALID, 0, 0, 0},
        {"00001231", ZZ_FIELD_BIRTH_DATE, ZZ_DATE_INVALID, 0, 0, 0},
        {"        ", ZZ_FIELD_VALID_TO, ZZ_DATE_INVALID, 0, 0, 0},
        {"1990 101", ZZ_FIELD_BIRTH_DATE, ZZ_DATE_INVALID, 0, 0, 0},
        {"199001  ", ZZ_FIELD_BIRTH_DATE, ZZ_DATE_INVALID, 0, 0, 0},
        {"1990-1-1", ZZ_FIELD_BIRTH_DATE, ZZ_DATE_INVALID, 0, 0, 0},
        {"长期", ZZ_FIELD_VALID_TO, ZZ_DATE_LONG_TERM, 0, 0, 0},
        {"长期", ZZ_FIELD_BIRTH_DATE, ZZ_DATE_INVALID, 0, 0, 0},
        {"长期", ZZ_FIELD_VALID_FROM, ZZ_DATE_INVALID, 0, 0, 0},
    };
    // Offsets in the resident layout. Ids without an entry stay 0, which is the name's place, so a
    // case for another field must add its offset here.
    int offsets[ZZ_FIELD_COUNT] = {};
    offsets[ZZ_FIELD_BIRTH_DATE] = 36;
    offsets[ZZ_FIELD_VALID_FROM] = 188;
    offsets[ZZ_FIELD_VALID_TO] = 204;
    for (const DateCase& c : cases) {
        auto block = blankBlock(u' ');
        std::u16string units;
        for (const char* p = c.text; *p != '\0'; ++p)
            units += char16_t(static_cast<unsigned char>(*p));
        // Widening byte by byte suits the ASCII cases, but this text is several UTF-8 bytes per
        // character in a char string, so its two UTF-16 units are set directly. The other six
        // units of the field keep what blankBlock put there.
        if (std::strcmp(c.text, "长期") == 0)
            units = u"长期";
        putText(block, offsets[c.field], units);
        const auto card = decode(block);
        const ZZ_CardField& f = card->fields[c.field];
        EXPECT_EQ(f.kind, ZZ_FIELD_DATE) << c.text;
        EXPECT_EQ(f.dateState, c.state) << c.text << " in " << f.name;
        EXPECT_EQ(f.year * 10000 + f.month * 100 + f.day, c.year * 10000 + c.month * 100 + c.day) << c.text;
    }
}

TEST(DecodedCard, TheForeignersDatesComeFromTheirOwnOffsets)
{
    // In the foreigner layout byte 36 lies inside the English name, which runs to byte 119, so the
    // birth date is taken from 220 instead. The three years differ, so a mix-up of offsets shows
    // up in the year alone.
    auto block = blankBlock(u'I');
    putText(block, 188, u"20230315");
    putText(block, 204, u"20330315");
    putText(block, 220, u"19800704");
    const auto card = decode(block);
    EXPECT_EQ(card->fields[ZZ_FIELD_ISSUE_DATE].year, 2023);
    EXPECT_EQ(card->fields[ZZ_FIELD_VALID_TO].year, 2033);
    EXPECT_EQ(card->fields[ZZ_FIELD_BIRTH_DATE].year, 1980);
}

// ---- codes ----

struct CodeCase {
    int field;
    // Borrowed, not copied: the string must outlive the call to expectCodes.
    const char16_t* code;
    const char* english; // nullptr: not in the table
    const char* chinese;
};

void expectCodes(const std::vector<CodeCase>& cases)
{
    for (const CodeCase& c : cases) {
        const bool foreigner = c.field == ZZ_FIELD_COUNTRY;
        auto block = blankBlock(foreigner ? u'I' : u' ');
        // The country is the fallback, so a case for another coded field needs its own branch, and
        // its layout chosen in foreigner above.
        const int offset = c.field == ZZ_FIELD_SEX ? 30 : c.field == ZZ_FIELD_ETHNIC_GROUP ? 32 : 152;
        putText(block, offset, c.code);
        const auto card = decode(block);
        const ZZ_CardField& f = card->fields[c.field];
        const std::string code(f.value);
        EXPECT_EQ(f.kind, ZZ_FIELD_CODE) << code;
        // Whether a name exists is checked before its text. A code outside the table still has
        // kind ZZ_FIELD_CODE, with both names null, and skips the text comparison.
        EXPECT_EQ(f.nameEnglish == nullptr, c.english == nullptr) << f.name << " " << code;
        EXPECT_EQ(f.nameChinese == nullptr, c.chinese == nullptr) << f.name << " " << code;
        if (c.english != nullptr && f.nameEnglish != nullptr && f.nameChinese != nullptr) {
            EXPECT_STREQ(f.nameEnglish, c.english) << f.name << " " << code;
            EXPECT_STREQ(f.nameChinese, c.chinese) << f.name << " " << code;
        }
    }
}

TEST(DecodedCard, EverySexCodeHasItsNames)
{
    expectCodes({{ZZ_FIELD_SEX, u"0", "unknown", "未知的性别"},
                 {ZZ_FIELD_SEX, u"1", "male", "男"},
                 {ZZ_FIELD_SEX, u"2", "female", "女"},
                 {ZZ_FIELD_SEX, u"9", "not stated", "未说明的性别"},
                 {ZZ_FIELD_SEX, u"3", nullptr, nullptr},
                 {ZZ_FIELD_SEX, u" ", nullptr, nullptr}});
}

TEST(DecodedCard, EveryEthnicGroupCodeHasItsNames)
{
    // Entry n belongs to code n + 1: english[0] and chinese[0] are code 01, entry 55 is code 56.
    // The two arrays must stay in step.
    const char* english[] = {"Han",    "Mongol",    "Hui",    "Tibetan", "Uyghur", "Miao",   "Yi",      "Zhuang",
                             "Bouyei", "Korean",    "Manchu", "Dong",    "Yao",    "Bai",    "Tujia",   "Hani",
                             "Kazakh", "Dai",       "Li",     "Lisu",    "Va",     "She",    "Gaoshan", "Lahu",
                             "Shui",   "Dongxiang", "Naxi",   "Jingpo",  "Kyrgyz", "Tu",     "Daur",    "Mulao",
                             "Qiang",  "Blang",     "Salar",  "Maonan",  "Gelao",  "Xibe",   "Achang",  "Pumi",
                             "Tajik",  "Nu",        "Uzbek",  "Russian", "Evenk",  "De'ang", "Bonan",   "Yugur",
                             "Gin",    "Tatar",     "Derung", "Oroqen",  "Hezhen", "Monba",  "Lhoba",   "Jino"};
    const char* chinese[] = {
        "汉",   "蒙古",   "回",   "藏",     "维吾尔",   "苗",   "彝",       "壮",     "布依",   "朝鲜", "满",   "侗",
        "瑶",   "白",     "土家", "哈尼",   "哈萨克",   "傣",   "黎",       "傈僳",   "佤",     "畲",   "高山", "拉祜",
        "水",   "东乡",   "纳西", "景颇",   "柯尔克孜", "土",   "达斡尔",   "仫佬",   "羌",     "布朗", "撒拉", "毛南",
        "仡佬", "锡伯",   "阿昌", "普米",   "塔吉克",   "怒",   "乌孜别克", "俄罗斯", "鄂温克", "德昂", "保安", "裕固",
        "京",   "塔塔尔", "独龙", "鄂伦春", "赫哲",     "门巴", "珞巴",     "基诺"};
    std::vector<std::u16string> codes;
    std::vector<CodeCase> cases;
    for (int n = 1; n <= 56; ++n)
        codes.push_back({char16_t(u'0' + n / 10), char16_t(u'0' + n % 10)});
    // Must stay a separate loop: CodeCase keeps pointers into codes, and a push_back that moves
    // short strings to new storage would leave the earlier pointers dangling.
    for (int n = 0; n < 56; ++n)
        cases.push_back({ZZ_FIELD_ETHNIC_GROUP, codes[size_t(n)].c_str(), english[n], chinese[n]});
    cases.push_back({ZZ_FIELD_ETHNIC_GROUP, u"97", "other", "其他"});
    cases.push_back({ZZ_FIELD_ETHNIC_GROUP, u"98", "naturalised foreign origin", "外国血统中国籍人士"});
    // Codes are matched as text and not as numbers: the single character 1 is not taken for 01.
    for (const char16_t* unknown : {u"00", u"57", u"99", u"1"})
        cases.push_back({ZZ_FIELD_ETHNIC_GROUP, unknown, nullptr, nullptr});
    expectCodes(cases);
}

TEST(DecodedCard, CountriesHaveTheirNames)
{
    expectCodes({{ZZ_FIELD_COUNTRY, u"ABW", "Aruba", "阿鲁巴"},
                 {ZZ_FIELD_COUNTRY, u"CAN", "Canada", "加拿大"},
                 {ZZ_FIELD_COUNTRY, u"CHN", "China", "中国"},
                 {ZZ_FIELD_COUNTRY, u"DEU", "Germany", "德国"},
                 {ZZ_FIELD_COUNTRY, u"ZWE", "Zimbabwe", "津巴布韦"},
                 {ZZ_FIELD_COUNTRY, u"ZZZ", nullptr, nullptr},
                 {ZZ_FIELD_COUNTRY, u"can", nullptr, nullptr},
                 {ZZ_FIELD_COUNTRY, u"AA", nullptr, nullptr}});
}

// ---- blocks and refusals ----

TEST(DecodedCard, ThePhotoAndFingerprintBlocksComeAlong)
{
    const auto text = blankBlock(u' ');
    const std::vector<unsigned char> photo(1024, 0x5A), fingerprint(ZZ_BLOCK_MAX_SIZE, 0xA5);
    auto card = std::make_unique<ZZ_Card>();
    ASSERT_EQ(SDT_DecodeCard(text.data(), 256, photo.data(), 1024, fingerprint.data(), ZZ_BLOCK_MAX_SIZE, card.get()),
              ZZ_TEXT_OK);
    EXPECT_EQ(card->photoLen, 1024);
    EXPECT_EQ(std::vector<unsigned char>(card->photo, card->photo + 1024), photo);
    EXPECT_EQ(card->photo[1024], 0) << "the rest of the photo area is zero, as the decoder reads it whole";
    EXPECT_EQ(card->fingerprintRead, 1);
    EXPECT_EQ(card->fingerprintLen, ZZ_BLOCK_MAX_SIZE);
    EXPECT_EQ(std::vector<unsigned char>(card->fingerprint, card->fingerprint + ZZ_BLOCK_MAX_SIZE), fingerprint);

    // The same card is decoded into again, so the length of 0 also shows that the earlier
    // fingerprint length is replaced. The pointer tells whether a fingerprint was asked for:
    // non-null with length 0 sets fingerprintRead to 1, null gives 0.
    ASSERT_EQ(SDT_DecodeCard(text.data(), 256, nullptr, 0, fingerprint.data(), 0, card.get()), ZZ_TEXT_OK);
    EXPECT_EQ(card->fingerprintRead, 1) << "asked for, and the card has none";
    EXPECT_EQ(card->fingerprintLen, 0);
    ASSERT_EQ(SDT_DecodeCard(text.data(), 256, nullptr, 0, nullptr, 0, card.get()), ZZ_TEXT_OK);
    EXPECT_EQ(card->fingerprintRead, 0);
}

TEST(DecodedCard, BadArgumentsAreRefusedWithoutWriting)
{
    const auto text = blankBlock(u' ');
    // One byte over the limit, and real memory, so that the length is the only thing wrong with
    // the calls that use it.
    const std::vector<unsigned char> block(ZZ_BLOCK_MAX_SIZE + 1, 1);
    auto card = std::make_unique<ZZ_Card>();
    std::memset(card.get(), 0x55, sizeof *card);
    const auto untouched = std::make_unique<ZZ_Card>(*card);
    const unsigned char* t = text.data();
    // The calls run while this array is initialised, in the order written, so one comparison of
    // the memory after the loop covers all seven.
    const struct {
        const char* what;
        int result;
    } cases[] = {
        {"null text", SDT_DecodeCard(nullptr, 256, nullptr, 0, nullptr, 0, card.get())},
        {"negative text length", SDT_DecodeCard(t, -1, nullptr, 0, nullptr, 0, card.get())},
        {"text longer than a block",
         SDT_DecodeCard(block.data(), ZZ_BLOCK_MAX_SIZE + 1, nullptr, 0, nullptr, 0, card.get())},
        {"null photo with a length", SDT_DecodeCard(t, 256, nullptr, 1024, nullptr, 0, card.get())},
        {"photo longer than a block",
         SDT_DecodeCard(t, 256, block.data(), ZZ_BLOCK_MAX_SIZE + 1, nullptr, 0, card.get())},
        {"negative fingerprint length", SDT_DecodeCard(t, 256, nullptr, 0, block.data(), -5, card.get())},
        {"fingerprint longer than a block",
         SDT_DecodeCard(t, 256, nullptr, 0, block.data(), ZZ_BLOCK_MAX_SIZE + 1, card.get())},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, ZZ_TEXT_ERR_PARAM) << c.what;
    EXPECT_EQ(std::memcmp(card.get(), untouched.get(), sizeof *card), 0);
    EXPECT_EQ(SDT_DecodeCard(t, 256, nullptr, 0, nullptr, 0, nullptr), ZZ_TEXT_ERR_PARAM);
}

} // namespace
