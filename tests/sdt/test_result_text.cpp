// SPDX-License-Identifier: Apache-2.0
#include "result_cases.h"
#include "zuzarizez.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <string>
#include <utility>

// Pins the sentences that SDT_ResultText and SDT_ResultTextIn give for a pair of family and code.
// The first tests look up English: fragments of known sentences, the system's own descriptions for
// open failures, and the fixed fallback for unknown pairs. The later ones compare English with
// Chinese over result_cases::kCases and then vary the language tag for a single code. The family
// is part of each lookup, since the same number can occur in several of them.
TEST(ResultText, NamesEveryDocumentedCodeInItsFamily)
{
    struct Case {
        int family, code;
        const char* words; // a part of the sentence that must be there
    } cases[] = {
        {ZZ_FAMILY_SDT, ZZ_SW_SUCCESS, "success"},
        {ZZ_FAMILY_SDT, ZZ_SW_CARD_FOUND, "card is in the field"},
        {ZZ_FAMILY_SDT, ZZ_ERR_CHECKSUM, "checksum"},
        {ZZ_FAMILY_SDT, ZZ_EXCHANGE_NO_REPLY, "did not answer"},
        {ZZ_FAMILY_SDT, ZZ_EXCHANGE_NOT_SENT, "could not be sent"},
        {ZZ_FAMILY_SDT, ZZ_EXCHANGE_BAD_REPLY, "malformed"},
        {ZZ_FAMILY_SDT, ZZ_ERR_HANDLE, "not an open reader"},
        {ZZ_FAMILY_SDT, ZZ_ERR_ITEM, "wrong item"},
        {ZZ_FAMILY_SDT, ZZ_ERR_REPLY_LAYOUT, "layout"},
        {ZZ_FAMILY_SDT, 0x80, "no card in the field"},
        {ZZ_FAMILY_SDT, 0x41, "failure status"},
        {ZZ_FAMILY_MCARD, ZZ_MF_ERR_NO_REPLY, "did not answer"},
        {ZZ_FAMILY_MCARD, ZZ_MF_ERR_BCC, "check byte"},
        {ZZ_FAMILY_MCARD, ZZ_MF_ERR_KEY, "12 hexadecimal"},
        {ZZ_FAMILY_MCARD, ZZ_MF_ERR_USB, "USB readers"},
        {ZZ_FAMILY_MCARD, -200, "failure code"},
        {ZZ_FAMILY_PHOTO, ZZ_PHOTO_ERR_MODULE, "libwlt.so"},
        {ZZ_FAMILY_PHOTO, 7, "decoder module failed"},
        {ZZ_FAMILY_TEXT, ZZ_TEXT_ERR_PARAM, "text block"},
        {ZZ_FAMILY_TEXT, ZZ_TEXT_ERR_SPACE, "too small"},
        {ZZ_FAMILY_USB, -7, "timed out"},
        {ZZ_FAMILY_OPEN, ENOTTY, "not a serial port"},
        {ZZ_FAMILY_OPEN, EISDIR, "is a directory"},
        {ZZ_FAMILY_OPEN, EACCES, "dialout"},
        {ZZ_FAMILY_OPEN, EBUSY, "in use"},
        {ZZ_FAMILY_OPEN, ENOENT, "no such port"},
        {ZZ_FAMILY_SDT, ZZ_ERR_INTERNAL, "failed inside"},
        {ZZ_FAMILY_MCARD, ZZ_ERR_INTERNAL, "failed inside"},
        {ZZ_FAMILY_PHOTO, ZZ_ERR_INTERNAL, "failed inside"},
        {ZZ_FAMILY_TEXT, ZZ_ERR_INTERNAL, "failed inside"},
        {ZZ_FAMILY_USB, ZZ_ERR_INTERNAL, "failed inside"},
    };
    for (const Case& c : cases) {
        const char* text = SDT_ResultText(c.family, c.code);
        // Ends the test on a null result, because building a std::string from a null pointer below
        // is undefined.
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::string(text).find(c.words), std::string::npos)
            << "family " << c.family << " code " << c.code << ": " << text;
    }
}

// An open can fail for reasons of the system with no words of ours; those must still say why,
// in the system's own words, and stay valid however many other texts are asked for.
TEST(ResultText, OpenFailuresWithoutOwnWordsGetTheSystemsDescription)
{
    const struct {
        int code;
        const char* words;
    } cases[] = {
        {EMFILE, "Too many open files"},      {ENFILE, "Too many open files in system"},
        {ENOTDIR, "Not a directory"},         {ELOOP, "Too many levels of symbolic links"},
        {EIO, "Input/output error"},          {EAGAIN, "Resource temporarily unavailable"},
        {ENAMETOOLONG, "File name too long"},
    };
    for (const auto& c : cases) {
        const char* text = SDT_ResultText(ZZ_FAMILY_OPEN, c.code);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.words) << c.code;
        // Asks for codes 1 to 199 while holding on to the first pointer. If the texts shared one
        // buffer, as strerror's may, the second comparison would read another code's words through
        // it.
        for (int other = 1; other < 200; ++other)
            SDT_ResultText(ZZ_FAMILY_OPEN, other);
        EXPECT_STREQ(text, c.words) << c.code << ": a later call changed an earlier text";
    }
}

TEST(ResultText, UnknownCodesAndFamiliesSayUnknown)
{
    // -EIO shows that a negated errno is not taken for the errno itself, and family 42 that a
    // known code does not help an unknown family. Only the first element spells out std::pair; the
    // others take their type from it.
    for (auto [family, code] : {std::pair{ZZ_FAMILY_SDT, 4000},
                                {ZZ_FAMILY_SDT, -5},
                                {ZZ_FAMILY_TEXT, 3},
                                {ZZ_FAMILY_OPEN, 99999},
                                {ZZ_FAMILY_OPEN, -EIO},
                                {0, 0},
                                {42, ZZ_SW_SUCCESS}})
        EXPECT_STREQ(SDT_ResultText(family, code), "unknown result code") << family << "/" << code;
}

namespace {

// Han characters in UTF-8 lead with 0xE3..0xE9; ASCII-only words are not Chinese.
bool hasHan(const char* text)
{
    // Reads the bytes as unsigned, since a plain char may be signed and 0xE3 would then compare as
    // negative. Continuation bytes lie in 0x80..0xBF, so only a lead byte can match: 未 is E6 9C AA
    // and is found by its E6.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        if (*p >= 0xE3 && *p <= 0xE9)
            return true;
    return false;
}

// The case-folded English sentence, so that libusb's "Success" and ours meet.
std::string folded(const char* text)
{
    std::string s = text;
    // std::tolower is defined only for EOF and values an unsigned char can hold, hence the inner
    // cast.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// Over the header's whole table: English as before, and a Chinese sentence for every code that
// keeps the English distinctions (two codes of a family share Chinese words only when they share
// English).
TEST(ResultText, EveryCodeHasWordsInEnglishAndChinese)
{
    // Two maps, one for each direction: family and folded English to Chinese, and family and
    // Chinese to folded English. Together they demand a one-to-one pairing inside a family, while
    // two families may word the same sentence differently.
    std::map<std::pair<int, std::string>, std::string> chineseFor, englishFor;
    for (const result_cases::Case& c : result_cases::kCases) {
        const std::string where = std::to_string(c.family) + " " + c.name;
        const char* english = SDT_ResultText(c.family, c.code);
        const char* chinese = SDT_ResultTextIn(c.family, c.code, "zh_CN");
        ASSERT_NE(chinese, nullptr) << where;
        // Compares the pointers, not the characters: asking for "en" must return the very string
        // that SDT_ResultText returns.
        EXPECT_EQ(SDT_ResultTextIn(c.family, c.code, "en"), english) << where;
        // A count has no sentence of libusb's; an errno without words of ours keeps the system's.
        const bool usbCount = c.family == ZZ_FAMILY_USB && c.code > 0;
        // Open failures classed as internal carry the system's words and are skipped below. ENOMEM
        // is the exception: it stays in the check and so needs a Chinese sentence of its own.
        const bool systemWords = c.family == ZZ_FAMILY_OPEN && c.cls == ZZ_CLASS_INTERNAL && c.code != ENOMEM;
        if (usbCount || systemWords)
            continue;
        EXPECT_TRUE(hasHan(chinese)) << where << ": " << chinese;
        EXPECT_STRNE(chinese, english) << where;
        // emplace leaves an existing entry alone, so e points to the Chinese first seen for this
        // English. A new key compares equal to itself; a repeated one must bring the same Chinese
        // again.
        const auto [e, newEnglish] = chineseFor.emplace(std::pair(c.family, folded(english)), chinese);
        EXPECT_EQ(e->second, chinese) << where << ": one English sentence, two Chinese ones";
        const auto [z, newChinese] = englishFor.emplace(std::pair(c.family, std::string(chinese)), folded(english));
        EXPECT_EQ(z->second, folded(english)) << where << ": two English sentences, one Chinese: " << chinese;
    }
    EXPECT_STREQ(SDT_ResultTextIn(ZZ_FAMILY_SDT, 4000, "zh_CN"), "未知的结果码");
    // A description that comes from the system is not translated, so both calls give the same
    // text.
    EXPECT_STREQ(SDT_ResultTextIn(ZZ_FAMILY_OPEN, EMFILE, "zh_CN"), SDT_ResultText(ZZ_FAMILY_OPEN, EMFILE));
}

TEST(ResultText, ChineseForSimplifiedChineseTagsEnglishForAnyOther)
{
    const char* chinese = SDT_ResultTextIn(ZZ_FAMILY_SDT, 0x80, "zh_CN");
    const char* english = SDT_ResultText(ZZ_FAMILY_SDT, 0x80);
    // Chinese is expected for zh alone or with CN, SG or Hans, in either letter case and with '-'
    // or '_'. A suffix after '.' or '@' does not count, so zh_CN.UTF-8 is read as zh_CN. The parts
    // must match whole: zhx, zh_CNX and zh_ with nothing behind it get English, as do the empty
    // string and a null pointer.
    const struct {
        const char* language;
        bool chinese;
    } cases[] = {
        {"zh_CN", true},   {"zh-CN", true},   {"zh", true},           {"ZH_cn", true},      {"zh_CN.UTF-8", true},
        {"zh_SG", true},   {"zh-Hans", true}, {"zh-Hans-CN", true},   {"zh.GB18030", true}, {"zh_CN@x", true},
        {"zh_TW", false},  {"zh_HK", false},  {"zh-Hant-TW", false},  {"zh-MO", false},     {"zhx", false},
        {"z", false},      {"", false},       {nullptr, false},       {"en_US", false},     {"C", false},
        {"zh_CNX", false}, {"zh_", false},    {"de_DE.UTF-8", false},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(SDT_ResultTextIn(ZZ_FAMILY_SDT, 0x80, c.language), c.chinese ? chinese : english)
            << (c.language != nullptr ? c.language : "NULL");
}
