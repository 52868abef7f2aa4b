// SPDX-License-Identifier: Apache-2.0
// Log messages: line format, level filter, destinations and the log settings.
#include "log_fixture.h"
#include "zuzarizez.h"

#include <atomic>
#include <climits>
#include <ctime>
#include <regex>
#include <thread>

using logtest::LogTest;
using logtest::readFile;
using logtest::StdoutCapture;

namespace {

// The current local time in the log's own format. The text has 19 characters, so the buffer of 20
// just holds it with its terminator.
std::string nowStamp()
{
    char buf[20];
    const time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

// The bracketed level name of a one-line console message at this level.
std::string printedLevelName(int level)
{
    // The capture has to be in place before the message is logged, and text() puts stdout back
    // before the output is examined.
    StdoutCapture cap;
    XLogPrintf(level, "T", "x\n");
    const std::string out = cap.text();
    std::smatch m;
    static const std::regex line(R"(^\[[^\]]*\]\[([^\]]*)\]\[T\]x\n$)");
    // Output of another shape comes back whole inside a marker. It equals no expected name, so the
    // failed comparison shows what was really printed.
    return std::regex_match(out, m, line) ? m[1].str() : "<no match: " + out + ">";
}

} // namespace

TEST_F(LogTest, ConsoleLineCarriesLocalTimeLevelTagAndMessage)
{
    XConfigLog(3, 1, nullptr);
    StdoutCapture cap;
    // The clock is read before and after the first message, so a second that ticks over in between
    // cannot fail the test.
    const std::string before = nowStamp();
    XLogPrintf(3, "XUSBDEVICEAPI", "[%d]: inEndpoint=%d, outEndpoint=%d\r\n", 740, 129, 2);
    const std::string after = nowStamp();
    // A null tag must print as the default one, in lower case. The first message also shows that
    // its own \r\n is passed on unchanged.
    XLogPrintf(5, nullptr, "[%d]:tail\n", 12);
    const std::string out = cap.text();

    std::smatch m;
    const std::regex expected(
        R"(^\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})\]\[DEBUG\]\[XUSBDEVICEAPI\]\[740\]: inEndpoint=129, outEndpoint=2\r\n)"
        R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\[WARN\]\[xusbdeviceapi\]\[12\]:tail\n$)");
    ASSERT_TRUE(std::regex_match(out, m, expected)) << out;
    // The fixed-width stamp sorts chronologically, so it must lie between the two readings.
    EXPECT_LE(before, m[1].str());
    EXPECT_GE(after, m[1].str());
}

TEST_F(LogTest, LevelNamesIncludingLevelsOutsideTheTable)
{
    // A message passes when its level is at least the threshold, so only the smallest int lets the
    // INT_MIN case through.
    XSetLogLevel(INT_MIN);
    // Levels 2 to 7 have names. Any other level must still print its line with empty brackets, and
    // extreme values must not index outside the table of names.
    const std::pair<int, const char*> cases[] = {
        {0, ""},      {1, ""},       {2, "VERBOSE"}, {3, "DEBUG"}, {4, "INFO"}, {5, "WARN"},
        {6, "ERROR"}, {7, "ASSERT"}, {8, ""},        {-1, ""},     {1000, ""},  {INT_MIN, ""},
    };
    for (const auto& [level, name] : cases)
        EXPECT_EQ(printedLevelName(level), name) << "level " << level;
}

TEST_F(LogTest, InitialSettingsKeepTheLibrarySilent)
{
    // kAtLoad is checked instead of the live globals because it was copied before any test could
    // change them.
    EXPECT_EQ(logtest::kAtLoad.level, 7);
    EXPECT_EQ(logtest::kAtLoad.type, 1);
    EXPECT_EQ(logtest::kAtLoad.fileName, "");

    StdoutCapture cap;
    XLogPrintf(3, "T", "trace\n");
    XLogPrintf(5, "T", "warn\n");
    XLogPrintf(6, "T", "fail\n");
    XLogPrintf(7, "T", "assert\n");
    const std::string out = cap.text();
    // The pattern covers the whole output, so a single line from levels 3, 5 or 6 would break the
    // match.
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(^\[[^\]]+\]\[ASSERT\]\[T\]assert\n$)"))) << out;
}

TEST_F(LogTest, ThresholdLetsEqualAndHigherLevelsThrough)
{
    // Sets the threshold through the SDT_ function and logs through XLogPrintf, so the two must
    // share one setting. With threshold 6, level 5 is dropped, 6 is the boundary that passes, and
    // 7 passes too.
    SDT_SetLogLevel(6);
    StdoutCapture cap;
    XLogPrintf(5, "T", "five\n");
    XLogPrintf(6, "T", "six\n");
    XLogPrintf(7, "T", "seven\n");
    const std::string out = cap.text();
    EXPECT_EQ(out.find("five"), std::string::npos) << out;
    EXPECT_NE(out.find("[ERROR][T]six\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[ASSERT][T]seven\n"), std::string::npos) << out;
}

TEST_F(LogTest, FileTypeAppendsToTheFileAndNotToStdout)
{
    const auto log = dir / "app.log";
    SDT_ConfigLog(3, ZZ_LOG_FILE, log.c_str());
    StdoutCapture cap;
    XLogPrintf(3, "TAG", "[%d]: first\n", 1);
    XLogPrintf(6, "TAG", "[%d]: second\n", 2);
    EXPECT_EQ(cap.text(), "");
    const std::string text = readFile(log);
    // The match is anchored at both ends: exactly two lines, in the order logged. The first would
    // be gone if the second message had truncated the file.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(^\[[-\d :]{19}\]\[DEBUG\]\[TAG\]\[1\]: first\n)"
                                                  R"(\[[-\d :]{19}\]\[ERROR\]\[TAG\]\[2\]: second\n$)")))
        << text;
}

TEST_F(LogTest, ConsoleTypeLeavesTheConfiguredFileAlone)
{
    const auto log = dir / "app.log";
    logToFile(log);
    // A null name keeps the file configured just before, so only the type stops the message from
    // reaching it.
    XConfigLog(3, 1, nullptr);
    StdoutCapture cap;
    XLogPrintf(3, "TAG", "hello\n");
    EXPECT_NE(cap.text().find("[DEBUG][TAG]hello\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(log));
}

// Message level 6 and the debug dump both pass threshold 2, so the destination is the only reason
// left for silence.
TEST_F(LogTest, WritesNothingAnywhereWithoutAUsableDestination)
{
    struct Case {
        int type;
        std::string name;
    } cases[] = {
        {2, ""},                                   // file type, no name set
        {2, (dir / "missing" / "x.log").string()}, // file that cannot be opened
        {0, (dir / "a.log").string()},
        {3, (dir / "a.log").string()},
    };
    for (auto& c : cases) {
        // Cleared directly, because XConfigLog() ignores an empty name. The first case would
        // otherwise run with whatever name was set before.
        g_LogFileName[0] = '\0';
        XConfigLog(2, c.type, c.name.data());
        StdoutCapture cap;
        XLogPrintf(6, "T", "lost\n");
        XDump("d", "abc", 3);
        EXPECT_EQ(cap.text(), "") << "type " << c.type << " name '" << c.name << "'";
        // The scratch directory is also the working directory, so a file created under a relative
        // name would be noticed as well.
        EXPECT_TRUE(entries(dir).empty()) << "type " << c.type << " name '" << c.name << "'";
    }
}

TEST_F(LogTest, NullOrEmptyNameKeepsThePreviousFile)
{
    const auto log = dir / "old.log";
    // Starts at threshold 6 on purpose: the level 3 messages below appear only if the later calls
    // apply their new level while they ignore the name.
    logToFile(log, 6);
    XConfigLog(3, 2, nullptr);
    XLogPrintf(3, "T", "after null\n");
    char empty[] = "";
    XConfigLog(3, 2, empty);
    XLogPrintf(3, "T", "after empty\n");

    const std::string text = readFile(log);
    EXPECT_NE(text.find("after null\n"), std::string::npos) << text;
    EXPECT_NE(text.find("after empty\n"), std::string::npos) << text;
    // A second entry would mean that an empty or garbled name had been opened as a file.
    EXPECT_EQ(entries(dir), std::vector<std::string>{"old.log"});
}

TEST_F(LogTest, GetLogConfigReportsSettingsAndTouchesNameOnlyWhenSet)
{
    XConfigLog(4, 1, nullptr);
    int level = 0, type = 0;
    // The fixture has reset the log's name to its empty initial value, so the text placed here
    // must survive the call.
    char name[512] = "untouched";
    XGetLogConfig(&level, &type, name);
    EXPECT_EQ(level, 4);
    EXPECT_EQ(type, 1);
    EXPECT_STREQ(name, "untouched");

    // Nothing is logged after this, so the test needs no access to that directory.
    char set[] = "/var/log/zz.log";
    XConfigLog(2, 2, set);
    XGetLogConfig(&level, &type, name);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(type, 2);
    EXPECT_STREQ(name, "/var/log/zz.log");
}

// A name of 512 characters must be refused as a whole, since cutting it short would send the log
// to a different file.
TEST_F(LogTest, NameOf511CharactersIsUsedAnd512IsRefusedWhole)
{
    // Path components are limited to 255 characters, so the long name runs through
    // subdirectories.
    auto longPath = [&](size_t total, char fill) {
        std::filesystem::path p = dir / std::string(200, 'a') / std::string(200, 'b');
        const std::string prefix = p.string() + "/";
        // Fills up to the exact total. The scratch directory has 18 characters, so the prefix has
        // 18 + 1 + 200 + 1 + 200 + 1 = 421, which leaves 90 fill characters for 511 and 91 for
        // 512.
        return prefix + std::string(total - prefix.size(), fill);
    };
    const std::string name511 = longPath(511, 'c');
    const std::string name512 = longPath(512, 'd');
    ASSERT_EQ(name511.size(), 511u);
    // Both names lie in this directory. Because it exists, a message sent to the wrong name would
    // really create a file, and the last check would find it.
    std::filesystem::create_directories(std::filesystem::path(name511).parent_path());

    SDT_ConfigLog(3, 2, name511.c_str());
    SDT_ConfigLog(3, 2, name512.c_str());
    int level, type;
    // Room for 511 characters and the terminator, the longest name that the log accepts.
    char got[512] = "";
    XGetLogConfig(&level, &type, got);
    EXPECT_EQ(std::string(got), name511);

    XLogPrintf(3, "T", "long name\n");
    EXPECT_NE(readFile(name511).find("long name\n"), std::string::npos);
    // Neither the long name nor its first 511 characters received the message.
    EXPECT_EQ(entries(std::filesystem::path(name511).parent_path()),
              std::vector<std::string>{std::filesystem::path(name511).filename().string()});
}

TEST_F(LogTest, ConcurrentMessagesNeverInterleave)
{
    XConfigLog(3, 1, nullptr);
    constexpr int kThreads = 8;
    constexpr int kEach = 300;
    // The redirection affects the whole process, so it is set up before the threads start and read
    // only after all of them have been joined.
    StdoutCapture cap;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                XLogPrintf(3, "T", "[%d]: thread %d message %d\n", __LINE__, t, i);
        });
    for (auto& th : threads)
        th.join();
    std::istringstream lines(cap.text());
    // Thread numbers run from 0 to 7, so one digit is enough. A line with another spliced into it
    // fails the match.
    const std::regex whole(R"(^\[[-\d :]{19}\]\[DEBUG\]\[T\]\[\d+\]: thread \d message \d+$)");
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    // All 8 * 300 = 2400 lines must be there: a message that was lost whole would leave every
    // remaining line well formed.
    EXPECT_EQ(count, kThreads * kEach);
}

// A kiosk may move its log while readers log on other threads: every line lands in one of
// the two files named, none in a file of a half-copied name. ThreadSanitizer checks the
// settings are safely shared.
TEST_F(LogTest, LogMovedWhileOtherThreadsLog)
{
    // The names differ in length and after their second character, so a mixture of the two would
    // turn up as a third file. Being relative, they resolve inside the scratch directory.
    std::string names[] = {"a.log", "a-longer-name.log"};
    logToFile(names[0]);
    constexpr int kEach = 1000;
    // Starts at the full count before any thread exists, so the loop below cannot end before the
    // loggers have begun. Each logger subtracts itself after its last message.
    std::atomic<int> running{2};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 2; ++t)
        loggers.emplace_back([t, &running] {
            for (int i = 0; i < kEach; ++i)
                XLogPrintf(3, "T", "thread %d message %d\n", t, i);
            --running;
        });
    // Moves for as long as they log; now and then a yield lets a waiting logger have the
    // log's lock (under memcheck, which runs one thread at a time, it could wait for ever).
    for (int i = 0; running > 0; ++i) {
        XConfigLog(3, 2, names[i % 2].data());
        if (i % 16 == 0)
            std::this_thread::yield();
    }
    // The counter only says that the loggers have finished logging; the threads must still be
    // joined before their objects are destroyed.
    for (auto& th : loggers)
        th.join();
    for (const std::string& entry : entries(dir))
        EXPECT_TRUE(entry == names[0] || entry == names[1]) << "a line went to " << entry;
    const std::string both = readFile(names[0]) + readFile(names[1]);
    // Each message ends in one newline, so the two files together must hold 2 * 1000 = 2000,
    // however the moves divided them. A file never created reads as empty and adds nothing.
    EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 2 * kEach);
}
