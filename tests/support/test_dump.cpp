// SPDX-License-Identifier: Apache-2.0
// Hex dumps: layout, character column, gating by level, console and file.
#include "log_fixture.h"

using logtest::LogTest;
using logtest::readFile;
using logtest::StdoutCapture;

namespace {

// 20 bytes: space, DEL and bytes from 0x80 up print as '.', 0x21..0x7E as themselves.
const char kData[20] = {'A', 0x20, 0x7F, char(0x80), char(0xFF), '!', '~', 0x00, '0', '1',
                        '2', '3',  '4',  '5',        '6',        '7', '8', '9',  'a', 'b'};
// The heading gives title and length, each row starts with its offset in hex, and a row holds 16
// bytes. The 20 bytes thus leave 4 for row 000010; its 12 missing bytes are padded with three
// spaces each, so that the character column stays aligned.
const std::string kDumpText = "title:20\n"
                              "000000: 41 20 7f 80 ff 21 7e 00 30 31 32 33 34 35 36 37   A....!~.01234567\n"
                              "000010: 38 39 61 62 " +
                              std::string(12 * 3, ' ') + "  89ab\n";

} // namespace

TEST_F(LogTest, DumpLayoutOnConsoleAndInFile)
{
    XConfigLog(3, 1, nullptr);
    StdoutCapture cap;
    XDump("title", kData, sizeof kData);
    EXPECT_EQ(cap.text(), kDumpText);

    // Two dumps to the file must give the text twice, which shows that it is appended to and not
    // rewritten.
    const auto log = dir / "dump.log";
    logToFile(log);
    StdoutCapture quiet;
    XDump("title", kData, sizeof kData);
    XDump("title", kData, sizeof kData);
    EXPECT_EQ(quiet.text(), "");
    EXPECT_EQ(readFile(log), kDumpText + kDumpText);
}

TEST_F(LogTest, DumpHeaderAloneForEmptyOrFailedTransfers)
{
    XConfigLog(2, 1, nullptr);
    // The length is printed signed, and with zero or less no byte of the data is dumped.
    const std::pair<int, const char*> cases[] = {{0, "read:0\n"}, {-7, "read:-7\n"}};
    for (const auto& [len, expected] : cases) {
        StdoutCapture cap;
        XDump("read", kData, len);
        EXPECT_EQ(cap.text(), expected) << "length " << len;
    }
}

TEST_F(LogTest, DumpWithoutTitleWritesOnlyTheLines)
{
    XConfigLog(3, 1, nullptr);
    StdoutCapture cap;
    // Exactly one full row: neither padding nor an empty second row may follow.
    XDump(nullptr, kData, 16);
    EXPECT_EQ(cap.text(), "000000: 41 20 7f 80 ff 21 7e 00 30 31 32 33 34 35 36 37   A....!~.01234567\n");
}

TEST_F(LogTest, DumpsOnlyWhenTheThresholdAdmitsDebug)
{
    // Dumps count as level 3, so each of these higher thresholds suppresses even the heading.
    for (int level : {4, 5, 7}) {
        XConfigLog(level, 1, nullptr);
        StdoutCapture cap;
        XDump("title", kData, sizeof kData);
        EXPECT_EQ(cap.text(), "") << "level " << level;
    }
}
