// SPDX-License-Identifier: Apache-2.0
// UCS-2 to UTF-8, the three card layouts, and their C exports.
#include "card/cardtext.h"
#include "zuzarizez.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---- UCS2toUTF8 ----

struct Conversion {
    const char* what;
    std::vector<uint16_t> units;
    std::string bytes; // everything written, terminator included
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Conversion; without it a failing case would print as raw bytes instead of its name.
void PrintTo(const Conversion& c, std::ostream* os)
{
    *os << c.what;
}

class Utf8 : public testing::TestWithParam<Conversion> {};

TEST_P(Utf8, WritesTheExpectedBytesAndNothingMore)
{
    const Conversion& c = GetParam();
    // Three bytes a unit is the worst case: a surrogate pair takes 4 bytes for 2 units, and the
    // replacement character takes 3 for 1. One more byte holds the terminator, so {0x59D3} gets
    // room 4 and uses all of it.
    const size_t room = 3 * c.units.size() + 1;
    std::vector<char> out(room + 4, '\x55');
    const int written = UCS2toUTF8(c.units.data(), static_cast<int>(c.units.size()), out.data());
    EXPECT_EQ(std::string(out.data(), c.bytes.size()), c.bytes);
    EXPECT_EQ(written, static_cast<int>(c.bytes.size()));
    EXPECT_LE(c.bytes.size(), room);
    for (size_t i = c.bytes.size(); i < out.size(); ++i)
        ASSERT_EQ(out[i], '\x55') << "byte " << i << " written";
}

// Each expected string is given with its length because it contains the terminator, where a plain
// literal would stop. A pair is joined: 0xD83D, 0xDE00 is 0x10000 + (0x3D << 10) + 0x200 =
// U+1F600, 4 bytes. A surrogate without its partner becomes U+FFFD, 3 bytes, and the unit after it
// is still examined by itself: in two_highs_then_low the first high is replaced while the second
// joins the low, so 3 + 4 + 1 = 8 bytes. The last argument names the tests, so what must be unique
// and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Examples, Utf8,
    testing::Values(
        Conversion{"e_acute", {0x00E9}, std::string("\xC3\xA9\0", 3)},
        Conversion{"xing", {0x59D3}, std::string("\xE5\xA7\x93\0", 4)},
        Conversion{"digit", {u'1'}, std::string("1\0", 2)},
        Conversion{"surrogate_pair", {0xD83D, 0xDE00}, std::string("\xF0\x9F\x98\x80\0", 5)},
        Conversion{"pair_in_a_name", {0xD842, 0xDFB7, 0x7530}, std::string("\xF0\xA0\xAE\xB7\xE7\x94\xB0\0", 8)},
        Conversion{
            "plane_bounds", {0xD800, 0xDC00, 0xDBFF, 0xDFFF}, std::string("\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\0", 9)},
        Conversion{"lone_high",
                   {0xD842, u'A'},
                   std::string("\xEF\xBF\xBD"
                               "A\0",
                               5)},
        Conversion{"lone_low", {u'A', 0xDC00}, std::string("A\xEF\xBF\xBD\0", 5)},
        Conversion{"high_at_the_end", {0xDBFF}, std::string("\xEF\xBF\xBD\0", 4)},
        Conversion{"low_before_high", {0xDE00, 0xD83D}, std::string("\xEF\xBF\xBD\xEF\xBF\xBD\0", 7)},
        Conversion{"two_highs_then_low", {0xD83D, 0xD83D, 0xDE00}, std::string("\xEF\xBF\xBD\xF0\x9F\x98\x80\0", 8)},
        Conversion{"replacement_itself", {0xFFFD}, std::string("\xEF\xBF\xBD\0", 4)},
        Conversion{"fifteen_spaces", std::vector<uint16_t>(15, u' '), std::string(15, ' ') + '\0'},
        Conversion{"leading_zero", {0x0000, u'A'}, std::string("\0A\0", 3)},
        Conversion{"boundaries",
                   {0x007F, 0x0080, 0x07FF, 0x0800, 0xFFFF},
                   std::string("\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\0", 12)}),
    [](const testing::TestParamInfo<Conversion>& info) { return std::string(info.param.what); });

TEST(Utf8, NullPointersWriteNothingAndNoUnitsOnlyTheTerminator)
{
    const uint16_t unit = u'A';
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(UCS2toUTF8(nullptr, 1, out), 0);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(UCS2toUTF8(&unit, 1, nullptr), 0); // must not crash
    for (int count : {0, -1}) {
        // Put back on each round, or the zero left by count 0 would pass for a terminator written
        // by count -1. The untouched second byte shows that the unit was not converted.
        out[0] = 'x';
        UCS2toUTF8(&unit, count, out);
        EXPECT_EQ(std::string(out, 2), std::string("\0x", 2)) << "count " << count;
    }
}

// ---- layouts ----

// The layouts as the card defines them: byte offset and characters of each output.
struct Span {
    // In bytes, whereas chars counts two-byte units: {52, 35} covers bytes 52 to 121, and the next
    // field starts at 122.
    int offset;
    int chars;
};
// The order is that of the output pointers given to dumpCN, as runDump pairs entry k with output
// k. The entries meet without gaps from byte 0 to 219.
const std::vector<Span> CN = {{0, 15}, {30, 1}, {32, 2}, {36, 8}, {52, 35}, {122, 18}, {158, 15}, {188, 8}, {204, 8}};
const std::vector<Span> GAT = {{0, 15},   {30, 1},  {36, 8},  {52, 35}, {122, 18},
                               {158, 15}, {188, 8}, {204, 8}, {220, 9}, {238, 2}};
// The last entry ends at 248 + 2 = 250, so of the three layouts this one reaches furthest; GAT
// ends at 242 and CN at 220.
const std::vector<Span> PRP = {{0, 60},  {120, 1}, {122, 15}, {152, 3}, {158, 15}, {188, 8},
                               {204, 8}, {220, 8}, {236, 2},  {240, 4}, {248, 1}};

// A block whose every code unit names its own position (U+4E00 + offset / 2), so each
// field's text tells where it was taken from; every character takes 3 bytes of UTF-8.
std::vector<unsigned char> positionalBlock()
{
    std::vector<unsigned char> block(ZZ_TEXT_BLOCK_SIZE);
    for (int o = 0; o < ZZ_TEXT_BLOCK_SIZE; o += 2) {
        const unsigned unit = 0x4E00 + o / 2;
        // Low byte first, as the card's units are stored: offset 52 holds 0x4E00 + 26 = 0x4E1A,
        // written as 1A 4E.
        block[o] = static_cast<unsigned char>(unit & 0xFF);
        block[o + 1] = static_cast<unsigned char>(unit >> 8);
    }
    return block;
}

std::string positionalText(const Span& s)
{
    std::string text;
    for (int i = 0; i < s.chars; ++i) {
        // The expected bytes are worked out here without UCS2toUTF8, so a converter error cannot
        // hide itself. Offset 248 gives 0x4E00 + 124 = 0x4E7C, hence E4 B9 BC. The three-byte form
        // is enough because the units start at U+4E00, above the two-byte limit of U+07FF.
        const unsigned c = 0x4E00 + s.offset / 2 + i;
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

// Runs a dump into separate heap buffers of exactly 3n + 1 bytes (ASan sees any overrun).
template <typename Dump>
std::vector<std::string> runDump(Dump dump, const std::vector<Span>& layout, const unsigned char* block)
{
    std::vector<std::vector<char>> buffers;
    std::vector<char*> outputs;
    for (const Span& s : layout)
        buffers.emplace_back(ZZ_TEXT_FIELD_SIZE(s.chars), '\x55');
    for (auto& b : buffers)
        outputs.push_back(b.data());
    // A real size is at least 1 for the terminator, so an entry the dump leaves alone stays -1 and
    // fails the check below.
    std::vector<int> sizes(layout.size(), -1);
    dump(block, outputs.data(), sizes.data());
    std::vector<std::string> texts;
    for (size_t k = 0; k < buffers.size(); ++k) {
        texts.emplace_back(buffers[k].data(), strnlen(buffers[k].data(), buffers[k].size()));
        // Sizes count the terminator: 60 three-byte characters report 181. EXPECT is needed
        // because the ASSERT macros return without a value, which this function cannot do.
        EXPECT_EQ(sizes[k], static_cast<int>(texts.back().size() + 1)) << "size of output " << k + 1;
    }
    return texts;
}

void expectLayout(const std::vector<std::string>& got, const std::vector<Span>& layout)
{
    // Must be fatal, since the loop indexes got by the length of layout.
    ASSERT_EQ(got.size(), layout.size());
    for (size_t k = 0; k < layout.size(); ++k)
        EXPECT_EQ(got[k], positionalText(layout[k])) << "output " << k + 1 << " (offset " << layout[k].offset << ")";
}

TEST(CardTextLayout, EachOutputComesFromItsOffset)
{
    const auto block = positionalBlock();
    expectLayout(runDump(dumpCN, CN, block.data()), CN);
    expectLayout(runDump(dumpGAT, GAT, block.data()), GAT);
    expectLayout(runDump(dumpPRP, PRP, block.data()), PRP);

    char type[ZZ_TEXT_FIELD_SIZE(1)];
    getCardType(block.data(), type);
    EXPECT_EQ(std::string(type), positionalText({248, 1}));
}

TEST(CardTextLayout, ReadsNothingPastTheFirst250Bytes)
{
    // A heap block of exactly 250 bytes: ASan reports any read beyond it.
    const auto full = positionalBlock();
    std::vector<unsigned char> block(full.begin(), full.begin() + ZZ_TEXT_MIN_SIZE);
    expectLayout(runDump(dumpPRP, PRP, block.data()), PRP);
    expectLayout(runDump(dumpGAT, GAT, block.data()), GAT);
}

// The C exports fill their records in the same order as the layouts.
TEST(CardTextExports, RecordsHoldTheLayoutFields)
{
    const auto block = positionalBlock();
    const int len = ZZ_TEXT_BLOCK_SIZE;

    ZZ_CNText cn;
    ASSERT_EQ(SDT_DecodeCNText(block.data(), len, &cn), ZZ_TEXT_OK);
    // The members are listed in the order of CN, so two fields swapped in the record fail by their
    // text even where their lengths agree, as validFrom and validTo do. A new member needs its
    // place in both lists.
    expectLayout(
        {cn.name, cn.sex, cn.nation, cn.birthDate, cn.address, cn.idNumber, cn.authority, cn.validFrom, cn.validTo},
        CN);

    ZZ_GATText gat;
    ASSERT_EQ(SDT_DecodeGATText(block.data(), len, &gat), ZZ_TEXT_OK);
    expectLayout({gat.name, gat.sex, gat.birthDate, gat.address, gat.idNumber, gat.authority, gat.validFrom,
                  gat.validTo, gat.passNumber, gat.issueCount},
                 GAT);

    ZZ_PRPText prp;
    ASSERT_EQ(SDT_DecodePRPText(block.data(), len, &prp), ZZ_TEXT_OK);
    expectLayout({prp.englishName, prp.sex, prp.permitNumber, prp.country, prp.chineseName, prp.issueDate, prp.validTo,
                  prp.birthDate, prp.version, prp.authorityCode, prp.cardType},
                 PRP);

    char type[ZZ_TEXT_FIELD_SIZE(1)];
    ASSERT_EQ(SDT_DecodeCardType(block.data(), len, type), ZZ_TEXT_OK);
    EXPECT_EQ(std::string(type), positionalText({248, 1}));
}

TEST(CardTextExports, RefuseNullPointersAndShortBlocksWithoutWriting)
{
    const auto block = positionalBlock();
    ZZ_CNText cn;
    // The known fill lets the comparison below show that neither refused call, the short one nor
    // the null one, wrote a byte.
    memset(&cn, 0x55, sizeof cn);
    const ZZ_CNText untouched = cn;
    ZZ_GATText gat;
    ZZ_PRPText prp;
    char type[4] = {'x', 'x', 'x', 'x'};

    EXPECT_EQ(SDT_DecodeCNText(block.data(), ZZ_TEXT_MIN_SIZE - 1, &cn), ZZ_TEXT_ERR_PARAM);
    EXPECT_EQ(SDT_DecodeCNText(nullptr, ZZ_TEXT_BLOCK_SIZE, &cn), ZZ_TEXT_ERR_PARAM);
    EXPECT_EQ(memcmp(&cn, &untouched, sizeof cn), 0);
    EXPECT_EQ(SDT_DecodeCNText(block.data(), ZZ_TEXT_BLOCK_SIZE, nullptr), ZZ_TEXT_ERR_PARAM);
    EXPECT_EQ(SDT_DecodeGATText(block.data(), ZZ_TEXT_MIN_SIZE - 1, &gat), ZZ_TEXT_ERR_PARAM);
    EXPECT_EQ(SDT_DecodePRPText(block.data(), ZZ_TEXT_MIN_SIZE - 1, &prp), ZZ_TEXT_ERR_PARAM);
    EXPECT_EQ(SDT_DecodeCardType(block.data(), ZZ_TEXT_MIN_SIZE - 1, type), ZZ_TEXT_ERR_PARAM);
    EXPECT_EQ(type[0], 'x');
    EXPECT_EQ(SDT_DecodeCardType(block.data(), ZZ_TEXT_MIN_SIZE, type), ZZ_TEXT_OK);
}

// ---- a real-looking card, and the log ----

void putText(std::vector<unsigned char>& block, int offset, const std::u16string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        // Low byte first, matching positionalBlock. The caller must keep offset + 2 * size within
        // the block; no terminator is added, and units not covered keep their old value.
        block[offset + 2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
        block[offset + 2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
    }
}

class CardTextLog : public testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/zzcardtext.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        SDT_ConfigLog(3, ZZ_LOG_FILE, (dir / "log.txt").c_str());
    }
    void TearDown() override
    {
        // The log goes back to the console before the directory is deleted, so that later tests do
        // not log to a path that is gone.
        SDT_ConfigLog(7, ZZ_LOG_CONSOLE, nullptr);
        fs::remove_all(dir);
    }
    std::string log() const
    {
        std::ifstream in(dir / "log.txt", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path dir;
};

TEST_F(CardTextLog, ResidentCardFieldsAreReturnedAsHeldAndLoggedInOrder)
{
    // Zero-filled so that short text ends at its last unit; putText adds no padding, so name and
    // address bring their own spaces: 2 + 13 = 15 and 12 + 23 = 35 units.
    std::vector<unsigned char> block(ZZ_TEXT_BLOCK_SIZE, 0);
    putText(block, 0, u"张三" + std::u16string(13, u' '));
    putText(block, 30, u"1");
    putText(block, 32, u"01");
    putText(block, 36, u"19900101");
    putText(block, 52, u"北京市东城区景山前街4号" + std::u16string(23, u' '));
    putText(block, 122, u"11010119900101123X");
    putText(block, 158, u"北京市公安局东城分局" + std::u16string(5, u' '));
    putText(block, 188, u"20200101");
    putText(block, 204, u"长期");
    putText(block, 248, u" ");

    ZZ_CNText cn;
    ASSERT_EQ(SDT_DecodeCNText(block.data(), ZZ_TEXT_BLOCK_SIZE, &cn), ZZ_TEXT_OK);
    EXPECT_EQ(std::string(cn.name), "张三" + std::string(13, ' ')); // padding kept
    EXPECT_STREQ(cn.nation, "01");
    EXPECT_STREQ(cn.validTo, "长期"); // the unused rest of the field is 0: the string ends there
    char type[4];
    ASSERT_EQ(SDT_DecodeCardType(block.data(), ZZ_TEXT_BLOCK_SIZE, type), ZZ_TEXT_OK);
    EXPECT_STREQ(type, " ");

    const std::string prefix = "][DEBUG][ZORAVE_JNI]";
    const std::vector<std::string> lines = {
        "证件类型: 居民身份证.\r\n",
        "姓名：张三" + std::string(13, ' ') + "\r\n",
        "性别：1\r\n",
        "民族：01\r\n",
        "出生日期：19900101\r\n",
        "常住地址：北京市东城区景山前街4号" + std::string(23, ' ') + "\r\n",
        "身份证号：11010119900101123X\r\n",
        "签发机关：北京市公安局东城分局" + std::string(5, ' ') + "\r\n",
        "起始日期：20200101\r\n",
        "截止日期：长期\r\n",
        "证件标识： \r\n",
    };
    const std::string text = log();
    size_t at = 0;
    for (const std::string& line : lines) {
        // The search resumes from the previous hit, which enforces the order. No two expected
        // lines are alike, so one logged line cannot satisfy two of them.
        at = text.find(prefix + line, at);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << text;
    }
}

TEST_F(CardTextLog, EachLayoutOpensWithItsCardKind)
{
    const auto block = positionalBlock();
    ZZ_GATText gat;
    ZZ_PRPText prp;
    SDT_DecodeGATText(block.data(), ZZ_TEXT_BLOCK_SIZE, &gat);
    SDT_DecodePRPText(block.data(), ZZ_TEXT_BLOCK_SIZE, &prp);
    const std::string text = log();
    const size_t gatAt = text.find("][DEBUG][ZORAVE_JNI]证件类型: 港澳台居住证.\r\n");
    const size_t passAt = text.find("][DEBUG][ZORAVE_JNI]通行证号码：" + std::string(gat.passNumber) + "\r\n");
    const size_t prpAt = text.find("][DEBUG][ZORAVE_JNI]证件类型: 外国人永久居住证.\r\n");
    // Found by value: gat's birth date comes from offset 36 and prp's from 220, so a line with the
    // former cannot match this search.
    const size_t birthAt = text.find("][DEBUG][ZORAVE_JNI]出生日期：" + std::string(prp.birthDate) + "\r\n");
    ASSERT_NE(gatAt, std::string::npos) << text;
    ASSERT_NE(prpAt, std::string::npos) << text;
    EXPECT_LT(gatAt, passAt);
    EXPECT_LT(prpAt, birthAt);
    EXPECT_NE(birthAt, std::string::npos);
}

} // namespace
