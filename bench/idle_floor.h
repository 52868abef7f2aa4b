// SPDX-License-Identifier: Apache-2.0
// What one search of an empty field costs a thread on this machine with no library code at
// all: sleep out the poll interval on a condition variable, write the search, sleep out its
// wire time, wait for the reply and read it. The least any watcher's idle poll can cost here,
// so that the library's figure can be told from the machine's.
#pragma once

#include "thread_usage.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zzbench {

struct IdleFloor {
    double usPerSearch = 0;
    double wakeupsPerSearch = 0;
    bool ok = false;
};

namespace idle_floor_detail {

// Reads `want` bytes of a reply; false when the line stays quiet for 1 s.
inline bool readReply(int fd, size_t want)
{
    uint8_t buf[64];
    size_t got = 0;
    while (got < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) != 1)
            return false;
        const ssize_t n = read(fd, buf, std::min(sizeof buf, want - got));
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

} // namespace idle_floor_detail

// `search` is the frame the library sent; the reader on `port` must have an empty field.
inline IdleFloor measureIdleFloor(const std::string& port, const std::vector<uint8_t>& search, int pollMs, int searches)
{
    using namespace idle_floor_detail;
    IdleFloor floor;
    const int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return floor;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    // The empty field's answer, once, for its length.
    int replyBytes = 0;
    if (write(fd, search.data(), search.size()) != ssize_t(search.size()) ||
        (std::this_thread::sleep_for(std::chrono::milliseconds(100)), ioctl(fd, FIONREAD, &replyBytes)) != 0 ||
        replyBytes <= 0 || !readReply(fd, size_t(replyBytes))) {
        close(fd);
        return floor;
    }
    const auto wireTime = std::chrono::microseconds((search.size() + size_t(replyBytes)) * 10 * 1000000 / 115200);
    std::thread thread([&] {
        std::mutex mutex;
        std::condition_variable never;
        ThreadUsage use0{};
        int done = 0;
        for (int i = -1; i < searches; ++i) {
            if (i == 0) { // the first round warms up
                use0 = threadUsage();
            }
            {
                std::unique_lock<std::mutex> lock(mutex);
                never.wait_for(lock, std::chrono::milliseconds(pollMs));
            }
            if (write(fd, search.data(), search.size()) != ssize_t(search.size()))
                break;
            std::this_thread::sleep_for(wireTime);
            if (!readReply(fd, size_t(replyBytes)))
                break;
            done += i >= 0;
        }
        if (done == searches) {
            const ThreadUsage use1 = threadUsage();
            floor.usPerSearch = 1000 * (use1.cpuMs - use0.cpuMs) / searches;
            floor.wakeupsPerSearch = double(use1.wakeups - use0.wakeups) / searches;
            floor.ok = true;
        }
    });
    thread.join();
    close(fd);
    return floor;
}

} // namespace zzbench
