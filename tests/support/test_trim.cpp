// SPDX-License-Identifier: Apache-2.0
// The log file size guard: boundary, what is kept, where the copy is made, failures.
#include "log_fixture.h"

#include <fcntl.h>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>

using logtest::LogTest;
using logtest::readFile;
using logtest::StdoutCapture;

namespace {

constexpr off_t kLimit = 52428800;
constexpr off_t kDrop = 5242880;

// A sparse file of the given size with a marker at the trim offset and one at the end.
void makeSparseLog(const std::filesystem::path& p, off_t size, mode_t mode = 0644)
{
    const int fd = open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    ASSERT_EQ(pwrite(fd, "KEEP", 4, kDrop), 4);
    ASSERT_EQ(pwrite(fd, "TAIL", 4, size - 4), 4);
    fchmod(fd, mode);
    close(fd);
}

off_t sizeOf(const std::filesystem::path& p)
{
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

std::string bytesAt(const std::filesystem::path& p, off_t offset, size_t n)
{
    std::string s(n, '\0');
    const int fd = open(p.c_str(), O_RDONLY);
    const ssize_t got = pread(fd, s.data(), n, offset);
    close(fd);
    s.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return s;
}

// Runs the guard on the file, with stdout captured; returns what it printed.
std::string guard(const std::filesystem::path& p)
{
    std::string name = p.string();
    StdoutCapture cap;
    controlSizeFile(name.data());
    return cap.text();
}

} // namespace

TEST_F(LogTest, TrimStartsJustAboveFiftyMebibytes)
{
    const auto log = dir / "big.log";
    makeSparseLog(log, kLimit);
    EXPECT_EQ(guard(log), "");
    EXPECT_EQ(sizeOf(log), kLimit);
    EXPECT_EQ(bytesAt(log, 0, 4), std::string(4, '\0'));

    makeSparseLog(log, kLimit + 1, 0640);
    EXPECT_EQ(guard(log), "");
    EXPECT_EQ(sizeOf(log), 47185921);
    EXPECT_EQ(bytesAt(log, 0, 4), "KEEP");
    EXPECT_EQ(bytesAt(log, 47185921 - 4, 4), "TAIL");
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the trimmed log keeps its mode";
    EXPECT_EQ(entries(dir), std::vector<std::string>{"big.log"});
}

TEST_F(LogTest, MessageThatCrossesTheLimitTrimsTheFile)
{
    const auto log = dir / "big.log";
    makeSparseLog(log, kLimit);
    logToFile(log);
    XLogPrintf(3, "T", "over\n");

    const std::string text = readFile(log);
    const size_t tail = text.rfind("TAIL");
    ASSERT_NE(tail, std::string::npos);
    const std::string message = text.substr(tail + 4);
    EXPECT_TRUE(std::regex_match(message, std::regex(R"(^\[[-\d :]{19}\]\[DEBUG\]\[T\]over\n$)"))) << message;
    EXPECT_EQ(static_cast<off_t>(text.size()), kLimit + static_cast<off_t>(message.size()) - kDrop);
    EXPECT_EQ(text.substr(0, 4), "KEEP");
}

TEST_F(LogTest, TrimCopiesThroughAPrivateFileInTheLogsOwnDirectory)
{
    // The log lives on another filesystem than the working directory, and the working
    // directory holds a planted "vylog.txt" symlink to a victim file.
    char tmpl[] = "/dev/shm/zz_logdir_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path logDir = tmpl;
    const auto log = logDir / "big.log";
    {
        std::ofstream(dir / "victim") << "precious";
    }
    std::filesystem::create_symlink(dir / "victim", dir / "vylog.txt");
    std::ofstream(logDir / "vylog.txt") << "not mine"; // an unrelated file of the same name

    makeSparseLog(log, kLimit + 1);
    EXPECT_EQ(guard(log), "");
    EXPECT_EQ(sizeOf(log), 47185921);
    EXPECT_EQ(bytesAt(log, 0, 4), "KEEP");
    EXPECT_EQ(readFile(dir / "victim"), "precious");
    EXPECT_EQ(readFile(logDir / "vylog.txt"), "not mine");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"victim", "vylog.txt"}));
    EXPECT_EQ(entries(logDir), (std::vector<std::string>{"big.log", "vylog.txt"}));
    std::filesystem::remove_all(logDir);
}

// Lets the process open exactly `spare` more files while in scope.
class FileLimit {
public:
    explicit FileLimit(int spare)
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = dup(0);
        close(lowestFree);
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree + spare);
        setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~FileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST_F(LogTest, FailedTrimReportsAndLeavesTheLogAsItWas)
{
    // Out of file descriptors is a failure that holds even for root.
    const std::pair<int, const char*> cases[] = {{0, "fp_r fopen error\n"}, {1, "fp_w fopen error\n"}};
    const auto log = dir / "big.log";
    for (const auto& [spare, message] : cases) {
        makeSparseLog(log, kLimit + 1);
        std::string name = log.string();
        StdoutCapture cap;
        {
            FileLimit limit(spare);
            controlSizeFile(name.data());
        }
        EXPECT_EQ(cap.text(), message);
        EXPECT_EQ(sizeOf(log), kLimit + 1);
        EXPECT_EQ(bytesAt(log, kDrop, 4), "KEEP");
        EXPECT_EQ(entries(dir), std::vector<std::string>{"big.log"});
    }
}
