// SPDX-License-Identifier: Apache-2.0
#include "result_cases.h"
#include "zuzarizez.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

using result_cases::Case;
using result_cases::kCases;

// Checks SDT_ResultClass against each row of the shared case table, then checks the table against
// the text of the public header. The second test backs the first: a result code without a row
// would otherwise go unchecked.
TEST(ResultClass, EveryCodeOfEveryFamilyHasItsClass)
{
    for (const Case& c : kCases)
        EXPECT_EQ(SDT_ResultClass(c.family, c.code), c.cls)
            << "family " << c.family << " " << c.name << " (" << c.code << ")";
}

// A result code added to the header without a class would fall to "internal" unnoticed.
TEST(ResultClass, TheTableCoversEveryResultCodeTheHeaderDefines)
{
    std::ifstream in(ZZ_PUBLIC_HEADER);
    ASSERT_TRUE(in) << ZZ_PUBLIC_HEADER;
    std::stringstream header;
    header << in.rdbuf();
    const std::string text = header.str();
    // The alternatives are prefixes and \w* takes the rest, so ZZ_ERR_HANDLE and the bare ZZ_MF_OK
    // both match.
    const std::regex code(R"(#define (ZZ_(?:SW|ERR|EXCHANGE|MF_OK|MF_ERR|PHOTO_OK|PHOTO_ERR|TEXT_OK|TEXT_ERR)\w*))");
    std::set<std::string> named;
    for (const Case& c : kCases)
        named.insert(c.name);
    int found = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), code); it != std::sregex_iterator(); ++it, ++found)
        EXPECT_EQ(named.count((*it)[1]), 1u) << (*it)[1] << " has no case";
    // Without a match the loop checks nothing and would pass.
    EXPECT_GT(found, 0);
}
