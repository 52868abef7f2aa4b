// SPDX-License-Identifier: Apache-2.0
#include "zuzarizez.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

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
        for (int other = 1; other < 200; ++other)
            SDT_ResultText(ZZ_FAMILY_OPEN, other);
        EXPECT_STREQ(text, c.words) << c.code << ": a later call changed an earlier text";
    }
}

TEST(ResultText, UnknownCodesAndFamiliesSayUnknown)
{
    for (auto [family, code] : {std::pair{ZZ_FAMILY_SDT, 4000},
                                {ZZ_FAMILY_SDT, -5},
                                {ZZ_FAMILY_TEXT, 3},
                                {ZZ_FAMILY_OPEN, 99999},
                                {ZZ_FAMILY_OPEN, -EIO},
                                {0, 0},
                                {42, ZZ_SW_SUCCESS}})
        EXPECT_STREQ(SDT_ResultText(family, code), "unknown result code") << family << "/" << code;
}
