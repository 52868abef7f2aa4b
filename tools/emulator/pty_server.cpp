// SPDX-License-Identifier: Apache-2.0
#include "pty_server.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace zzemu {

namespace {

// Pairs the termios code for a rate with its number, because the B constants need not equal the
// rates they stand for.
struct LineRate {
    speed_t speed;
    uint32_t baud;
};

// The rates a host can set on a pty (it has no custom divisor).
constexpr LineRate kLineRates[] = {
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},         {B150, 150},
    {B200, 200},         {B300, 300},         {B600, 600},         {B1200, 1200},       {B1800, 1800},
    {B2400, 2400},       {B4800, 4800},       {B9600, 9600},       {B19200, 19200},     {B38400, 38400},
    {B57600, 57600},     {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000},
    {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000},
};

// The monotonic clock does not jump when the time of day is set, so pauses and pacing keep their
// length.
uint64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

void sleepUntilNs(uint64_t ns)
{
    // The deadline is absolute, so starting again after a signal does not lengthen the sleep, and
    // a deadline already past returns at once.
    const timespec at{time_t(ns / 1000000000u), long(ns % 1000000000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

} // namespace

PtyServer::PtyServer(Emulator& emulator) : emulator_(emulator) {}

PtyServer::~PtyServer()
{
    stop();
}

bool PtyServer::start()
{
    if (running_)
        return true;
    char name[256] = {0};
    if (openpty(&master_, &slaveKeep_, name, nullptr, nullptr) != 0)
        return false;
    termios tio{};
    if (tcgetattr(slaveKeep_, &tio) == 0) {
        // Raw mode turns off echo and newline translation, which would otherwise change binary
        // frames or send them back.
        cfmakeraw(&tio);
        tcsetattr(slaveKeep_, TCSANOW, &tio);
    }
    // With a full pty a blocking write could hold the thread for good, and stop() would wait for
    // it in join().
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Writing to this pipe ends a poll() early. It is non-blocking so that the loops that drain it
    // stop when it is empty.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(master_);
        close(slaveKeep_);
        master_ = slaveKeep_ = -1;
        return false;
    }
    slavePath_ = name;
    // Set before the thread starts, because run() leaves its loop as soon as it finds this false.
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void PtyServer::stop()
{
    if (!running_)
        return;
    // The order matters: the flag first, so the woken thread sees it, and the descriptors closed
    // only after the join, so the thread cannot use a closed or reused number.
    running_ = false;
    wake();
    thread_.join();
    for (int* fd : {&master_, &slaveKeep_, &wake_[0], &wake_[1]}) {
        close(*fd);
        *fd = -1;
    }
}

void PtyServer::wake()
{
    // The value does not matter. If the pipe is full the write fails, but then a wakeup is already
    // waiting in it.
    char c = 0;
    (void)!write(wake_[1], &c, 1);
}

void PtyServer::setPaused(bool paused)
{
    paused_ = paused;
    wake(); // the serving thread may be blocked waiting to read
}

void PtyServer::inject(const std::vector<uint8_t>& bytes)
{
    // Runs on the caller's thread and through send(), so pacing applies to these bytes as well.
    send({OutChunk{0, bytes}});
}

uint64_t PtyServer::hostByteTimeNs() const
{
    // Both ends share one set of terminal settings, so the slave kept open here shows what the
    // host has set.
    termios tio{};
    if (tcgetattr(slaveKeep_, &tio) != 0)
        return 0;
    const speed_t speed = cfgetospeed(&tio);
    for (const LineRate& r : kLineRates)
        if (r.speed == speed)
            return 10 * 1000000000ull / r.baud; // start bit, 8 data bits, stop bit
    // A rate outside the table counts as no rate, and send() then writes unpaced.
    return 0;
}

void PtyServer::send(const std::vector<OutChunk>& chunks)
{
    // Read once per call: a rate changed in the middle of a reply counts from the next one.
    const uint64_t byteNs = paced_ ? hostByteTimeNs() : 0;
    for (const OutChunk& c : chunks) {
        if (!pauseUnlessStopping(c.delayMs))
            return;
        writePaced(c.bytes, byteNs);
    }
}

bool PtyServer::pauseUnlessStopping(unsigned ms)
{
    const uint64_t end = nowNs() + uint64_t(ms) * 1000000u;
    // A pause change also ends the poll, so the loop goes on until the deadline itself has passed.
    for (uint64_t now = nowNs(); running_ && now < end; now = nowNs()) {
        pollfd p{wake_[0], POLLIN, 0};
        // Rounded up to whole milliseconds; rounded down, the last fraction would become a timeout
        // of 0 and the loop would spin.
        const int left = int((end - now + 999999) / 1000000);
        if (poll(&p, 1, left) > 0) {
            // Woken by stop() or by a pause change, which the serving loop reads from the
            // flags anyway: the wakeup itself is spent here.
            char drain[16];
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
    }
    return running_;
}

void PtyServer::writePaced(const std::vector<uint8_t>& bytes, uint64_t byteNs)
{
    // The line is busy until the bytes written before have gone out.
    const uint64_t start = std::max(nowNs(), lineFreeNs_.load());
    size_t done = 0;
    while (done < bytes.size() && running_) {
        size_t due = bytes.size();
        if (byteNs != 0) {
            // Byte i has crossed the line at start + (i + 1) byte times.
            const uint64_t now = nowNs();
            // At 9600 baud a byte takes 1041666 ns, so 3 ms after start two bytes are due. While
            // an earlier write still occupies the line, now is before start and the unsigned
            // difference would wrap, hence the test.
            due = std::min<size_t>(due, now > start ? size_t((now - start) / byteNs) : 0);
            if (due <= done) {
                sleepUntilNs(start + (done + 1) * byteNs);
                continue;
            }
        }
        ssize_t n = write(master_, bytes.data() + done, due - done);
        if (n > 0) {
            done += size_t(n);
            sentBytes_ += uint64_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            // The wait is bounded so that running_ is looked at again even if the host never
            // reads.
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 50);
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    // The next call starts from here, so replies sent back to back are paced as one stream.
    lineFreeNs_ = start + bytes.size() * byteNs;
}

void PtyServer::run()
{
    uint8_t buf[4096];
    while (running_) {
        // While paused the master is not polled for input, but the pipe still is, so resuming and
        // stopping get through.
        pollfd p[2] = {{master_, short(paused_ ? 0 : POLLIN), 0}, {wake_[0], POLLIN, 0}};
        int r = poll(p, 2, -1);
        if (r < 0 && errno != EINTR)
            break;
        if (p[1].revents & POLLIN) {
            char drain[16];
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
            continue; // stopping, or paused/resumed: look at the flags again
        }
        if (!(p[0].revents & POLLIN))
            continue;
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0)
            continue;
        // The next read waits until this reply and its pauses are done, so replies leave in the
        // order of their commands.
        send(emulator_.feed(buf, size_t(n)));
    }
}

} // namespace zzemu
