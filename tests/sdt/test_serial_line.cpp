// SPDX-License-Identifier: Apache-2.0
// Faults of the serial line under a reader handle: a far end that hangs up, a path that is
// no port, a port that another handle or program already holds.
#include "sdt_reader_fixture.h"
#include "timing.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Times the calling thread blocked and was woken again.
long threadWakeups()
{
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_nvcsw;
}

struct Timed {
    int result;
    long wallMs;
    double cpuMs;
    long wakeups;
};

template <typename F>
Timed timed(F&& f)
{
    const double cpu0 = threadCpuMs();
    const long wakeups0 = threadWakeups();
    const auto t0 = Clock::now();
    const int result = f();
    return {result, long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count()),
            threadCpuMs() - cpu0, threadWakeups() - wakeups0};
}

struct HangUpCase {
    const char* name;
    std::function<int(void*)> command;
    int noReply; // the command's result when its reply never comes
    int notSent; // ... and when its frame cannot be written
};

void PrintTo(const HangUpCase& c, std::ostream* os)
{
    *os << c.name;
}

// A bare pty whose far end takes one command off the line and then closes, as an unplugged
// USB-serial adapter does.
class HungUpLine : public ::testing::TestWithParam<HangUpCase> {
protected:
    void SetUp() override
    {
        char name[128];
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        handle_ = SDT_OpenDevice2(nullptr, name, 115200);
        ASSERT_NE(handle_, nullptr);
        farEnd_ = std::thread([this] {
            pollfd entry{master_, POLLIN, 0};
            char command[256];
            if (poll(&entry, 1, 2000) > 0)
                (void)!::read(master_, command, sizeof command);
            ::close(master_);
        });
    }
    void TearDown() override
    {
        if (farEnd_.joinable())
            farEnd_.join();
        if (handle_ != nullptr)
            SDT_CloseDevice(handle_);
        ::close(slave_);
    }

    int master_ = -1;
    int slave_ = -1;
    void* handle_ = nullptr;
    std::thread farEnd_;
};

// The wait ends at the hang-up, not after the silence limit, and without spinning through
// it; later commands find the line dead at once instead of retrying their write.
TEST_P(HungUpLine, EndsTheWaitAtOnceAndLaterCommandsFailFast)
{
    const HangUpCase& c = GetParam();
    const Timed first = timed([&] { return c.command(handle_); });
    EXPECT_EQ(first.result, c.noReply);
    EXPECT_LT(first.wallMs, 200);
    EXPECT_LT(first.cpuMs, 20.0);

    const Timed later = timed([&] { return c.command(handle_); });
    EXPECT_EQ(later.result, c.notSent);
    EXPECT_LT(later.wallMs, 50);
    EXPECT_LT(later.cpuMs, 20.0);
}

INSTANTIATE_TEST_SUITE_P(Commands, HungUpLine,
                         ::testing::Values(HangUpCase{"SdtExchange", [](void* h) { return SDT_GetSAMStatus(h); },
                                                      ZZ_EXCHANGE_NO_REPLY, ZZ_EXCHANGE_NOT_SENT},
                                           HangUpCase{"CardModule", [](void* h) { return VYMF_Halt(h); },
                                                      ZZ_MF_ERR_NO_REPLY, ZZ_MF_ERR_SEND}),
                         [](const ::testing::TestParamInfo<HangUpCase>& info) { return std::string(info.param.name); });

// The reader sends at 115200 baud, so a reply trickles in over many milliseconds.
class LineRateReader : public SdtReader {
protected:
    void SetUp() override
    {
        SdtReader::SetUp();
        server.setPaced(true);
    }
    // Wire time of the bytes the reader sent during f, in ms.
    template <typename F>
    double wireMs(F&& f)
    {
        const uint64_t sent0 = server.sentBytes();
        f();
        return double(server.sentBytes() - sent0) * 10.0 * 1000.0 / 115200.0;
    }
};

// The reply is collected in a few waits of its remaining wire time, not one wakeup per byte.
TEST_F(LineRateReader, BaseMessageReplyWakesAFewTimes)
{
    insertSelected();
    static unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE];
    unsigned textLen = 0, photoLen = 0;
    Timed read{};
    const double wire =
        wireMs([&] { read = timed([&] { return SDT_ReadBaseMsg(handle, text, &textLen, photo, &photoLen); }); });
    EXPECT_EQ(read.result, ZZ_SW_SUCCESS);
    EXPECT_GT(wire, 100.0) << "a base message is over 1200 bytes";
    EXPECT_GE(double(read.wallMs), wire - 1.0) << "the reader is paced";
    EXPECT_LE(read.wakeups, zztest::slackWakeups(15));
}

// Bytes already in the port are not waited for again: a reply that came at once is taken at once.
TEST_F(SdtReader, ReplyAlreadyInIsTakenWithoutWaitingOutItsWireTime)
{
    insertSelected();
    static unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE];
    unsigned textLen = 0, photoLen = 0;
    const Timed read = timed([&] { return SDT_ReadBaseMsg(handle, text, &textLen, photo, &photoLen); });
    EXPECT_EQ(read.result, ZZ_SW_SUCCESS);
    EXPECT_LT(read.wallMs, 40) << "the base message's wire time at 115200 baud is over 100 ms";
}

// A watcher searches an empty field several times a second: each search's short answer is
// slept for once, after the command and the answer have had their wire time, and read whole.
TEST_F(LineRateReader, EmptyFieldSearchWakesOnce)
{
    std::vector<long> wakeups;
    for (int i = 0; i < 15; ++i) {
        const Timed search = timed([&] { return SDT_StartFindIDCard(handle, nullptr); });
        ASSERT_EQ(SDT_ResultClass(ZZ_FAMILY_SDT, search.result), ZZ_CLASS_NO_CARD) << search.result;
        wakeups.push_back(search.wakeups);
    }
    std::sort(wakeups.begin(), wakeups.end());
    EXPECT_LE(wakeups[wakeups.size() / 2], 1) << "median of " << wakeups.size() << " searches";
}

// A reader that answers faster than its line (a virtual one) is not made to wait out the
// wire time of the command and the answer: its searches take a fraction of it.
TEST_F(SdtReader, SearchOfAReaderAnsweringAtOnceIsNotHeldForTheWireTime)
{
    const double wireMs = (10 + 11) * 10.0 * 1000.0 / 115200.0; // command and no-card answer
    std::vector<double> ms;
    for (int i = 0; i < 15; ++i) {
        const auto t0 = Clock::now();
        const int r = SDT_StartFindIDCard(handle, nullptr);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ASSERT_EQ(SDT_ResultClass(ZZ_FAMILY_SDT, r), ZZ_CLASS_NO_CARD) << r;
    }
    std::sort(ms.begin(), ms.end());
    EXPECT_LT(ms[ms.size() / 2], wireMs) << "median of " << ms.size() << " searches";
}

TEST_F(LineRateReader, CardModuleReplyWakesAFewTimes)
{
    unsigned char data[48];
    uint32_t serial = 0, len = sizeof data;
    Timed read{};
    const double wire = wireMs(
        [&] { read = timed([&] { return VYMF_RDY_Read(handle, 0, 0, 3, 8, "FFFFFFFFFFFF", &serial, data, &len); }); });
    EXPECT_EQ(read.result, ZZ_MF_OK);
    EXPECT_GT(wire, 4.0);
    EXPECT_LE(read.wakeups, zztest::slackWakeups(10));
}

std::string fileText(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// A mistyped port must not open: the first command would write its frame over the file.
TEST(SerialPortOpen, PathThatIsNoTerminalIsRefusedAndLeftAlone)
{
    char file[] = "/tmp/zz-not-a-port-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_NE(fd, -1);
    const std::string precious = "precious data\n";
    ASSERT_EQ(::write(fd, precious.data(), precious.size()), ssize_t(precious.size()));
    ::close(fd);

    const struct {
        const char* path;
        int error;
    } cases[] = {{file, ENOTTY}, {"/dev/null", ENOTTY}, {"/tmp", EISDIR}, {"/tmp/zz-no-such-port", ENOENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        errno = 0;
        void* handle = SDT_OpenDevice2(nullptr, c.path, 115200);
        const int error = errno;
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(error, c.error);
        if (handle != nullptr) {
            SDT_GetSAMStatus(handle);
            SDT_CloseDevice(handle);
        }
    }
    EXPECT_EQ(fileText(file), precious);
    unlink(file);
}

class HeldPort : public ReaderOnPty {};

// Two programs on one port interleave their frames; the second open is refused instead.
TEST_F(HeldPort, SecondOpenIsRefusedWithEbusyAndWritesNothing)
{
    const std::string path = server.slavePath();
    errno = 0;
    void* second = SDT_OpenDevice2(nullptr, path.c_str(), 115200);
    const int error = errno;
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(error, EBUSY);
    if (second != nullptr) {
        SDT_GetSAMStatus(second);
        SDT_CloseDevice(second);
    }
    EXPECT_TRUE(emulator.frames().empty());

    ASSERT_EQ(SDT_CloseDevice(handle), 0);
    handle = SDT_OpenDevice2(nullptr, path.c_str(), 115200);
    EXPECT_NE(handle, nullptr) << "closing releases the port";
}

TEST(SerialPortLock, PortLockedByAnotherProgramIsRefused)
{
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const int other = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_NE(other, -1);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

    errno = 0;
    void* handle = SDT_OpenDevice2(nullptr, name, 115200);
    const int error = errno;
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(error, EBUSY);
    if (handle != nullptr)
        SDT_CloseDevice(handle);
    for (int fd : {other, slave, master})
        ::close(fd);
}

// While a handle holds the port the terminal is in exclusive mode; closing ends it.
TEST(SerialPortLock, ExclusiveModeLastsAsLongAsTheHandle)
{
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    int exclusive = -1;
    if (ioctl(slave, TIOCGEXCL, &exclusive) != 0 && errno == ENOSYS) {
        ::close(slave);
        ::close(master);
        GTEST_SKIP() << "TIOCGEXCL is not implemented here (qemu-user 7.2 has none)";
    }
    void* handle = SDT_OpenDevice2(nullptr, name, 115200);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ioctl(slave, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    SDT_CloseDevice(handle);
    ASSERT_EQ(ioctl(slave, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(slave);
    ::close(master);
}

} // namespace
