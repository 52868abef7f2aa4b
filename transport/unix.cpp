// SPDX-License-Identifier: Apache-2.0
#include "transport/unix.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace serial {

namespace {

struct StandardRate {
    uint32_t rate;
    speed_t speed;
};

// Rates the terminal interface names directly; any other goes through the driver's divisor.
// clang-format off
constexpr StandardRate kStandardRates[] = {
    {0, B0},             {50, B50},           {75, B75},           {110, B110},
    {134, B134},         {150, B150},         {200, B200},         {300, B300},
    {600, B600},         {1200, B1200},       {1800, B1800},       {2400, B2400},
    {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};
// clang-format on

// The custom divisor lives in the driver, not in the termios copy, so it takes effect at once.
bool setCustomRate(int fd, uint32_t baudrate)
{
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) == -1)
        return false;
    info.custom_divisor = info.baud_base / int(baudrate);
    info.flags &= ~ASYNC_SPD_MASK;
    info.flags |= ASYNC_SPD_CUST;
    return ioctl(fd, TIOCSSERIAL, &info) != -1;
}

bool applyRate(int fd, termios& settings, uint32_t baudrate)
{
    for (const StandardRate& entry : kStandardRates) {
        if (entry.rate == baudrate)
            return cfsetspeed(&settings, entry.speed) == 0;
    }
    return setCustomRate(fd, baudrate);
}

// Budgets are 32-bit; a large per-byte part must not wrap into a short budget.
uint32_t budgetMs(uint32_t constantMs, uint32_t perByteMs, size_t size)
{
    const uint64_t total = uint64_t(constantMs) + uint64_t(perByteMs) * uint64_t(size);
    return uint32_t(std::min<uint64_t>(total, UINT32_MAX));
}

// 0 when fd may serve as the port, else the errno that says why not.
int claimPort(int fd)
{
    // Frames written to anything but a terminal (a mistyped path to a file) destroy its data.
    struct stat st;
    termios settings;
    if (fstat(fd, &st) == -1 || !S_ISCHR(st.st_mode) || tcgetattr(fd, &settings) == -1)
        return ENOTTY;
    // Two users of one port interleave their frames. The lock holds against root as well;
    // exclusive mode also keeps out (non-root) programs that take no lock.
    if (flock(fd, LOCK_EX | LOCK_NB) == -1)
        return errno == EWOULDBLOCK ? EBUSY : errno;
    ioctl(fd, TIOCEXCL);
    return 0;
}

} // namespace

Serial::SerialImpl::SerialImpl(const std::string& port, uint32_t baudrate, bytesize_t bytesize, parity_t parity,
                               stopbits_t stopbits, flowcontrol_t flowcontrol)
    : port_(port), baudrate_(baudrate), parity_(parity), bytesize_(bytesize), stopbits_(stopbits),
      flowcontrol_(flowcontrol)
{
    pthread_mutex_init(&readMutex_, nullptr);
    pthread_mutex_init(&writeMutex_, nullptr);
    if (!port_.empty())
        open();
}

Serial::SerialImpl::~SerialImpl()
{
    close();
    pthread_mutex_destroy(&readMutex_);
    pthread_mutex_destroy(&writeMutex_);
}

void Serial::SerialImpl::open()
{
    if (port_.empty() || isOpen_)
        return;
    int fd;
    do {
        fd = ::open(port_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        openError_ = errno;
        return;
    }
    const int refused = claimPort(fd);
    if (refused != 0) {
        ::close(fd);
        openError_ = errno = refused;
        return;
    }
    fd_ = fd;
    opener_ = getpid();
    // A port that cannot be configured is still usable with the settings it had.
    reconfigurePort();
    isOpen_ = true;
}

void Serial::SerialImpl::reconfigurePort()
{
    if (fd_ == -1)
        return;
    termios settings;
    if (tcgetattr(fd_, &settings) == -1)
        return;

    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    settings.c_oflag &= ~tcflag_t(OPOST);
    settings.c_iflag &= ~tcflag_t(INLCR | IGNCR | ICRNL | IGNBRK | IUCLC | PARMRK);

    if (!applyRate(fd_, settings, baudrate_))
        return;

    tcflag_t charSize;
    switch (bytesize_) {
    case eightbits:
        charSize = CS8;
        break;
    case sevenbits:
        charSize = CS7;
        break;
    case sixbits:
        charSize = CS6;
        break;
    case fivebits:
        charSize = CS5;
        break;
    default:
        return;
    }
    settings.c_cflag = (settings.c_cflag & ~tcflag_t(CSIZE)) | charSize;

    switch (stopbits_) {
    case stopbits_one:
        settings.c_cflag &= ~tcflag_t(CSTOPB);
        break;
    case stopbits_two:
    case stopbits_one_point_five:
        settings.c_cflag |= CSTOPB;
        break;
    default:
        return;
    }

    settings.c_iflag &= ~tcflag_t(INPCK | ISTRIP);
    switch (parity_) {
    case parity_none:
        settings.c_cflag &= ~tcflag_t(PARENB | PARODD);
        break;
    case parity_even:
        settings.c_cflag &= ~tcflag_t(PARODD);
        settings.c_cflag |= PARENB;
        break;
    case parity_odd:
        settings.c_cflag |= PARENB | PARODD;
        break;
    default:
        return;
    }

    switch (flowcontrol_) {
    case flowcontrol_none:
        xonxoff_ = false;
        rtscts_ = false;
        break;
    case flowcontrol_software:
        xonxoff_ = true;
        rtscts_ = false;
        break;
    case flowcontrol_hardware:
        xonxoff_ = false;
        rtscts_ = true;
        break;
    default:
        break;
    }
    if (xonxoff_)
        settings.c_iflag |= IXON | IXOFF;
    else
        settings.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    if (rtscts_)
        settings.c_cflag |= CRTSCTS;
    else
        settings.c_cflag &= ~tcflag_t(CRTSCTS);

    // Reads return at once with whatever is there; the budgets do the waiting.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;

    tcsetattr(fd_, TCSANOW, &settings);

    // Start bit, 8 data bits, one stop bit: ten bit times per character.
    const uint32_t bitTimeNs = baudrate_ == 0 ? 0 : 1000000000u / baudrate_;
    byteTimeNs_ = 10 * bitTimeNs;
}

void Serial::SerialImpl::close()
{
    if (!isOpen_ || fd_ == -1)
        return;
    // Exclusive mode belongs to the terminal and the lock to the open file, which a forked
    // child shares: left as they are, they would keep others out for as long as a copy of
    // the descriptor lives. Only the opener gives them up; a child that closes its copy must
    // leave the port as the opener holds it.
    if (getpid() == opener_) {
        ioctl(fd_, TIOCNXCL);
        flock(fd_, LOCK_UN);
    }
    if (::close(fd_) == 0) {
        fd_ = -1;
        isOpen_ = false;
    }
}

void Serial::SerialImpl::discardInput()
{
    if (isOpen_)
        tcflush(fd_, TCIFLUSH);
}

size_t Serial::SerialImpl::available()
{
    if (!isOpen_)
        return 0;
    int count = 0;
    if (ioctl(fd_, FIONREAD, &count) == -1 || count < 0)
        return 0;
    return size_t(count);
}

int Serial::SerialImpl::pollOne(short events, const timespec& timeout, short& revents)
{
    pollfd entry{fd_, events, 0};
    const int result = ppoll(&entry, 1, &timeout, nullptr);
    revents = entry.revents;
    return result;
}

bool Serial::SerialImpl::waitReadable(uint32_t ms)
{
    if (!isOpen_)
        return false;
    if (!lineLost_) {
        short revents = 0;
        if (pollOne(POLLIN, timespec_from_ms(ms), revents) <= 0)
            return false;
        if ((revents & (POLLHUP | POLLERR | POLLNVAL)) == 0)
            return (revents & POLLIN) != 0;
        lineLost_ = true;
    }
    // A lost line would wake every wait at once: only bytes it still holds are worth a read.
    return available() > 0;
}

void Serial::SerialImpl::waitByteTimes(size_t count, uint32_t maxMs)
{
    if (!isOpen_ || lineLost_)
        return;
    const uint64_t ns = std::min(uint64_t(count) * byteTimeNs_, uint64_t(maxMs) * 1000000u);
    const timespec wait{time_t(ns / 1000000000u), long(ns % 1000000000u)};
    short revents = 0;
    // Asking for no events, only a hang-up or an error ends the sleep early.
    if (pollOne(0, wait, revents) > 0)
        lineLost_ = true;
}

size_t Serial::SerialImpl::read(uint8_t* buf, size_t size)
{
    if (!isOpen_)
        return 0;
    MillisecondTimer timer(budgetMs(timeout_.readTotalConstantMs, timeout_.readPerByteMs, size));

    const ssize_t first = ::read(fd_, buf, size);
    size_t got = first > 0 ? size_t(first) : 0;
    while (got < size && !lineLost_) {
        const int64_t remaining = timer.remaining();
        if (remaining <= 0)
            break;
        const uint32_t wait = uint32_t(std::min<int64_t>(remaining, timeout_.interByteTimeoutMs));
        if (!waitReadable(wait))
            continue;
        if (size >= 2 && timeout_.interByteTimeoutMs == Timeout::max()) {
            // Let the rest arrive at line speed so that one read takes it all.
            const size_t waiting = available();
            if (waiting + got < size)
                waitByteTimes(size - (waiting + got), uint32_t(remaining));
        }
        const ssize_t n = ::read(fd_, buf + got, size - got);
        // Readable but nothing to read is no hang-up: another process sharing the descriptor
        // (a forked child) took the bytes first, and more may come. A hang-up shows in the
        // waits; only a failing read loses the line here. The bytes already taken off the
        // port are returned; dropping them would leave a hole in the caller's stream.
        if (n == -1 && errno != EAGAIN && errno != EINTR) {
            lineLost_ = true;
            break;
        }
        if (n > 0)
            got += size_t(n);
    }
    return got;
}

size_t Serial::SerialImpl::write(const uint8_t* data, size_t size)
{
    if (!isOpen_ || lineLost_)
        return 0;
    MillisecondTimer timer(budgetMs(timeout_.writeTotalConstantMs, timeout_.writePerByteMs, size));

    // Every way out reports what already went out: a 0 after a partial write would make the
    // caller send those bytes a second time. The descriptor does not block, so the write is
    // tried first: a line with room (nearly always) costs one system call, and only a full
    // one is waited on.
    size_t written = 0;
    bool waited = false; // the line said it had room, and the write since took nothing yet
    while (written < size) {
        const ssize_t n = ::write(fd_, data + written, size - written);
        if (n > 0) {
            written += size_t(n);
            waited = false;
            continue;
        }
        if (n == -1 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN || waited) {
            // EIO from a hung-up terminal, EBADF and the like: nothing will ever go out.
            if (n == -1 && errno != EAGAIN)
                lineLost_ = true;
            break; // a line that claims room and takes nothing is not polled round again
        }
        const int64_t remaining = timer.remaining();
        if (remaining <= 0)
            break;
        short revents = 0;
        const int ready = pollOne(POLLOUT, timespec_from_ms(uint32_t(remaining)), revents);
        if (ready == -1 && errno == EINTR)
            continue;
        if (ready <= 0 || (revents & (POLLOUT | POLLERR | POLLHUP)) == 0)
            break;
        waited = true;
    }
    return written;
}

void Serial::SerialImpl::readLock()
{
    pthread_mutex_lock(&readMutex_);
}
void Serial::SerialImpl::readUnlock()
{
    pthread_mutex_unlock(&readMutex_);
}
void Serial::SerialImpl::writeLock()
{
    pthread_mutex_lock(&writeMutex_);
}
void Serial::SerialImpl::writeUnlock()
{
    pthread_mutex_unlock(&writeMutex_);
}

MillisecondTimer::MillisecondTimer(uint32_t ms)
{
    clock_gettime(CLOCK_MONOTONIC, &expiry_);
    const int64_t nanoseconds = int64_t(expiry_.tv_nsec) + int64_t(ms) * 1000000;
    expiry_.tv_sec += time_t(nanoseconds / 1000000000);
    expiry_.tv_nsec = long(nanoseconds % 1000000000);
}

int64_t MillisecondTimer::remaining()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double ms = (double(expiry_.tv_sec) - double(now.tv_sec)) * 1000.0 +
                      (double(expiry_.tv_nsec) - double(now.tv_nsec)) / 1000000.0;
    return int64_t(ms);
}

timespec timespec_from_ms(uint32_t ms)
{
    timespec result;
    result.tv_sec = time_t(ms / 1000);
    result.tv_nsec = long(ms - (ms / 1000) * 1000) * 1000000;
    return result;
}

} // namespace serial
