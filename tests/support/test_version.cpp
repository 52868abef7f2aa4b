// SPDX-License-Identifier: Apache-2.0
// The library's version: the project's, the same in the header's macros and the export.
#include "zuzarizez.h"

#include <gtest/gtest.h>

#include <string>

// ZZ_PROJECT_VERSION is the one yardstick here: the export's text, the header's text and the three
// numbers are each compared with it, so a library and a header of different versions cannot both
// pass.
TEST(Version, ExportAndHeaderGiveTheProjectVersion)
{
    // Starting at -1, which no version part can be, shows that the call really wrote all three.
    int major = -1, minor = -1, patch = -1;
    const char* text = SDT_GetLibraryVersion(&major, &minor, &patch);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, ZZ_PROJECT_VERSION);
    EXPECT_STREQ(ZZ_VERSION_STRING, ZZ_PROJECT_VERSION);
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch), ZZ_PROJECT_VERSION);
    EXPECT_EQ(major, ZZ_VERSION_MAJOR);
    EXPECT_EQ(minor, ZZ_VERSION_MINOR);
    EXPECT_EQ(patch, ZZ_VERSION_PATCH);
}

TEST(Version, AnyNumberMayBeLeftOut)
{
    int minor = -1;
    EXPECT_STREQ(SDT_GetLibraryVersion(nullptr, &minor, nullptr), ZZ_PROJECT_VERSION);
    EXPECT_EQ(minor, ZZ_VERSION_MINOR);
    EXPECT_STREQ(SDT_GetLibraryVersion(nullptr, nullptr, nullptr), ZZ_PROJECT_VERSION);
}

TEST(Version, NumbersCompareAsVersionsDo)
{
    EXPECT_LT(ZZ_VERSION_NUMBER(1, 9, 9), ZZ_VERSION_NUMBER(2, 0, 0));
    // With a factor of 100 per part, 1.2.255 would give 10455 and 1.3.0 only 10300, so this pair
    // demands room for 255 in the last part.
    EXPECT_LT(ZZ_VERSION_NUMBER(1, 2, 255), ZZ_VERSION_NUMBER(1, 3, 0));
    EXPECT_LT(ZZ_VERSION_NUMBER(0, 255, 255), ZZ_VERSION_NUMBER(1, 0, 0));
}
