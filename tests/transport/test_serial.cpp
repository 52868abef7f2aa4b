// SPDX-License-Identifier: Apache-2.0
// The serial channel against real pseudo-terminals: the test holds the master side.
#include "transport/serial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class SerialOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[128];
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        path_ = name;
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    void TearDown() override
    {
        closeMaster();
        ::close(slave_);
    }

    std::unique_ptr<serial::Serial> openPort(uint32_t baud = 115200, serial::bytesize_t size = serial::eightbits,
                                             serial::parity_t parity = serial::parity_none,
                                             serial::stopbits_t stop = serial::stopbits_one)
    {
        return std::make_unique<serial::Serial>(path_, baud, serial::Timeout::simpleTimeout(1000), size, parity, stop,
                                                serial::flowcontrol_none);
    }

    void closeMaster()
    {
        if (master_ != -1)
            ::close(master_);
        master_ = -1;
    }
    void sendFromDevice(const std::string& bytes)
    {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // The bytes the port sent, until the line has been quiet for 300 ms.
    std::string drainDevice()
    {
        std::string got;
        pollfd entry{master_, POLLIN, 0};
        char chunk[65536];
        while (poll(&entry, 1, 300) > 0) {
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0)
                break;
            got.append(chunk, size_t(n));
        }
        return got;
    }
    static void waitAvailable(serial::Serial& port, size_t count)
    {
        for (int i = 0; i < 200 && port.available() < count; ++i)
            sleepMs(5);
        ASSERT_EQ(port.available(), count);
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

std::vector<uint8_t> pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 % 251);
    return bytes;
}

TEST(SerialClosed, EmptyNameOrMissingDeviceGivesClosedChannel)
{
    for (const char* name : {"", "/dev/zz-no-such-port"}) {
        SCOPED_TRACE(name);
        serial::Serial port(name, 115200, serial::Timeout::simpleTimeout(1000), serial::eightbits, serial::parity_none,
                            serial::stopbits_one, serial::flowcontrol_none);
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.fd(), -1);
        EXPECT_EQ(port.available(), 0u);
        const auto start = Clock::now();
        EXPECT_EQ(port.read(4), "");
        const uint8_t data[3] = {1, 2, 3};
        EXPECT_EQ(port.write(data, sizeof data), 0u);
        EXPECT_FALSE(port.waitReadable(500));
        EXPECT_LT(msSince(start), 100) << "a closed port must not wait";
    }
}

TEST(SerialTiming, TimespecFromMs)
{
    const struct {
        uint32_t ms;
        time_t sec;
        long nsec;
    } cases[] = {{0, 0, 0}, {999, 0, 999000000}, {1000, 1, 0}, {1500, 1, 500000000}, {4294967295u, 4294967, 295000000}};
    for (const auto& c : cases) {
        const timespec ts = serial::timespec_from_ms(c.ms);
        EXPECT_EQ(ts.tv_sec, c.sec) << c.ms;
        EXPECT_EQ(ts.tv_nsec, c.nsec) << c.ms;
    }
}

TEST_F(SerialOnPty, OpensInRawModeAt115200)
{
    auto port = openPort();
    ASSERT_TRUE(port->isOpen());
    termios t;
    ASSERT_EQ(tcgetattr(port->fd(), &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | INPCK | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(port->byteTimeNs(), 86800u);
}

// Whether a terminal set to speed reads it back: checking the port's rate means nothing where
// the terminal layer itself drops it.
bool terminalKeepsSpeed(speed_t speed)
{
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    termios t;
    const bool kept = tcgetattr(slave, &t) == 0 && cfsetspeed(&t, speed) == 0 && tcsetattr(slave, TCSANOW, &t) == 0 &&
                      tcgetattr(slave, &t) == 0 && cfgetospeed(&t) == speed;
    ::close(slave);
    ::close(master);
    return kept;
}

TEST_F(SerialOnPty, StandardRatesUseTheirSpeedConstant)
{
    const struct {
        uint32_t baud;
        speed_t speed;
        uint32_t byteTimeNs;
    } cases[] = {{50, B50, 200000000},     {9600, B9600, 1041660},   {57600, B57600, 173610},
                 {460800, B460800, 21700}, {921600, B921600, 10850}, {4000000, B4000000, 2500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        if (!terminalKeepsSpeed(c.speed)) {
            // qemu-user's termios translation, for one, drops 921600 and 4000000.
            std::printf("%u baud: this machine's terminals do not keep that speed; not checked here\n", c.baud);
            continue;
        }
        auto port = openPort(c.baud);
        ASSERT_TRUE(port->isOpen());
        termios t;
        ASSERT_EQ(tcgetattr(port->fd(), &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(port->byteTimeNs(), c.byteTimeNs);
    }
}

// A pty has no driver serial information, so a custom rate cannot be set on it; that and any
// unsupported line setting must leave the terminal exactly as it was, with the port open.
TEST_F(SerialOnPty, ConfigurationThatCannotBeAppliedLeavesTerminalUnchanged)
{
    const struct {
        const char* what;
        uint32_t baud;
        serial::bytesize_t size;
        serial::parity_t parity;
        serial::stopbits_t stop;
    } cases[] = {
        {"custom rate", 12345, serial::eightbits, serial::parity_none, serial::stopbits_one},
        {"nine data bits", 115200, serial::bytesize_t(9), serial::parity_none, serial::stopbits_one},
        {"unknown stop bits", 115200, serial::eightbits, serial::parity_none, serial::stopbits_t(0)},
        {"unknown parity", 115200, serial::eightbits, serial::parity_t(3), serial::stopbits_one},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        termios before;
        ASSERT_EQ(tcgetattr(slave_, &before), 0);
        ASSERT_NE(before.c_lflag & ICANON, 0u) << "a fresh pty starts in canonical mode";
        auto port = openPort(c.baud, c.size, c.parity, c.stop);
        EXPECT_TRUE(port->isOpen());
        termios after;
        ASSERT_EQ(tcgetattr(port->fd(), &after), 0);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    }
}

struct ReadCase {
    const char* name;
    std::string waiting; // already in the port when read starts
    std::string later;   // sent 300 ms into the read
    std::string want;
    long minMs;
    long maxMs;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class SerialRead : public SerialOnPty, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SerialRead, ReturnsWhenAllAskedForIsInOrTheBudgetEnds)
{
    const ReadCase& c = GetParam();
    auto port = openPort();
    ASSERT_TRUE(port->isOpen());
    sendFromDevice(c.waiting);
    waitAvailable(*port, c.waiting.size());

    std::thread device;
    if (!c.later.empty())
        device = std::thread([&] {
            sleepMs(300);
            sendFromDevice(c.later);
        });
    const auto start = Clock::now();
    const std::string got = port->read(5);
    const long elapsed = msSince(start);
    if (device.joinable())
        device.join();

    EXPECT_EQ(got, c.want);
    EXPECT_GE(elapsed, c.minMs);
    EXPECT_LE(elapsed, c.maxMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialRead,
                         ::testing::Values(ReadCase{"AllWaiting", "hello", "", "hello", 0, 300},
                                           ReadCase{"RestArrives", "he", "llo", "hello", 250, 900},
                                           ReadCase{"SomeArrive", "he", "", "he", 900, 1500},
                                           ReadCase{"NoneArrive", "", "", "", 900, 1500}),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// The device goes away 200 ms into a read: the read wakes and returns what it had already
// taken, without waiting out its budget.
class SerialReadVanish : public SerialOnPty, public ::testing::WithParamInterface<std::string> {};

TEST_P(SerialReadVanish, ReturnsPromptlyWithWhatItHad)
{
    const std::string waiting = GetParam();
    auto port = openPort();
    ASSERT_TRUE(port->isOpen());
    sendFromDevice(waiting);
    waitAvailable(*port, waiting.size());

    std::thread device([&] {
        sleepMs(200);
        closeMaster();
    });
    const auto start = Clock::now();
    const std::string got = port->read(5);
    const long elapsed = msSince(start);
    device.join();

    EXPECT_EQ(got, waiting);
    EXPECT_GE(elapsed, 150);
    EXPECT_LT(elapsed, 900);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialReadVanish, ::testing::Values(std::string(), std::string("ab")),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? std::string("NothingTaken") : std::string("SomeTaken");
                         });

TEST_F(SerialOnPty, WriteReachesTheDevice)
{
    auto port = openPort();
    ASSERT_TRUE(port->isOpen());
    const std::vector<uint8_t> frame = pattern(300);
    EXPECT_EQ(port->write(frame.data(), frame.size()), frame.size());
    EXPECT_EQ(drainDevice(), std::string(frame.begin(), frame.end()));
}

// The device takes nothing off the line: the write fills what the line buffers, then waits
// out its budget and reports exactly the bytes that went out.
TEST_F(SerialOnPty, WriteIntoBlockedLineReturnsWhatWentOutAfterBudget)
{
    auto port = openPort();
    ASSERT_TRUE(port->isOpen());
    const std::vector<uint8_t> data = pattern(1 << 20);
    const auto start = Clock::now();
    const size_t n = port->write(data.data(), data.size());
    const long elapsed = msSince(start);

    EXPECT_GT(n, 0u);
    EXPECT_LT(n, data.size());
    EXPECT_GE(elapsed, 900);
    EXPECT_LE(elapsed, 1600);
    EXPECT_EQ(drainDevice(), std::string(data.begin(), data.begin() + long(n)));
}

// An error after a partial write reports the partial count, so the caller does not resend
// bytes the device already has; with nothing sent it reports 0.
TEST_F(SerialOnPty, WriteFailingAfterPartialWriteReportsWhatWentOut)
{
    auto port = openPort();
    ASSERT_TRUE(port->isOpen());
    const std::vector<uint8_t> data = pattern(1 << 20);
    std::thread device([&] {
        sleepMs(300);
        closeMaster();
    });
    const auto start = Clock::now();
    const size_t n = port->write(data.data(), data.size());
    const long elapsed = msSince(start);
    device.join();

    EXPECT_GT(n, 0u);
    EXPECT_LT(n, data.size());
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 900) << "the error ends the call, not the budget";

    EXPECT_EQ(port->write(data.data(), 10), 0u);
}

// The wait for characters still on the line lasts their line time, never more than the cap,
// and a hang-up ends it at once and for good.
TEST_F(SerialOnPty, WaitByteTimesFollowsTheLineUntilItHangsUp)
{
    const struct {
        uint32_t baud;
        size_t count;
        uint32_t maxMs;
        long minMs, maxMsSeen;
    } cases[] = {{115200, 1152, 1000, 95, 300}, {50, 10, 300, 290, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        auto port = openPort(c.baud);
        ASSERT_TRUE(port->isOpen());
        const auto start = Clock::now();
        port->waitByteTimes(c.count, c.maxMs);
        EXPECT_GE(msSince(start), c.minMs);
        EXPECT_LE(msSince(start), c.maxMsSeen);
        EXPECT_FALSE(port->lineLost());
    }

    auto port = openPort();
    ASSERT_TRUE(port->isOpen());
    std::thread device([&] {
        sleepMs(100);
        closeMaster();
    });
    const auto start = Clock::now();
    port->waitByteTimes(100000, 5000);
    const long elapsed = msSince(start);
    device.join();
    EXPECT_LT(elapsed, 600);
    EXPECT_TRUE(port->lineLost());

    const auto after = Clock::now();
    EXPECT_FALSE(port->waitReadable(1000));
    port->waitByteTimes(100000, 1000);
    const uint8_t ping[4] = {'p', 'i', 'n', 'g'};
    EXPECT_EQ(port->write(ping, sizeof ping), 0u);
    EXPECT_LT(msSince(after), 50) << "a lost line makes nothing wait";
}

// A forked child shares the port's descriptor. Bytes it takes between the parent's wait and
// the parent's read leave the port readable but with nothing to read: no hang-up, so the
// line lives on. At 50 baud the read waits out the line time of the bytes it still lacks
// after the first one lands, which gives the child its moment.
TEST_F(SerialOnPty, BytesTakenByAForkedChildDoNotLoseTheLine)
{
    auto port = openPort(50);
    ASSERT_TRUE(port->isOpen());
    const pid_t child = fork();
    if (child == 0) {
        pollfd entry{port->fd(), POLLIN, 0};
        poll(&entry, 1, 3000);
        sleepMs(150); // the parent has seen the byte too and waits for more
        char taken[16];
        _exit(int(::read(port->fd(), taken, sizeof taken)));
    }
    ASSERT_NE(child, -1);
    std::thread device([&] {
        sleepMs(100);
        sendFromDevice("x");
    });
    const std::string got = port->read(10);
    device.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 1) << "the child did not take the byte while the read waited";

    EXPECT_EQ(got, "");
    EXPECT_FALSE(port->lineLost());
    sendFromDevice("ok");
    EXPECT_EQ(port->read(2), "ok");
    const uint8_t ping[4] = {'p', 'i', 'n', 'g'};
    EXPECT_EQ(port->write(ping, sizeof ping), 4u);
}

// Reads, writes and waits have their own locks: a read waiting for data holds up neither.
TEST_F(SerialOnPty, PendingReadDoesNotBlockWriteOrWait)
{
    auto port = openPort();
    ASSERT_TRUE(port->isOpen());
    std::string got;
    std::thread reader([&] { got = port->read(4); });
    sleepMs(100);

    const auto start = Clock::now();
    const uint8_t ping[4] = {'p', 'i', 'n', 'g'};
    EXPECT_EQ(port->write(ping, sizeof ping), 4u);
    EXPECT_FALSE(port->waitReadable(50));
    EXPECT_LT(msSince(start), 400);

    sendFromDevice("pong");
    reader.join();
    EXPECT_EQ(got, "pong");
    EXPECT_EQ(drainDevice(), "ping");
}

} // namespace
