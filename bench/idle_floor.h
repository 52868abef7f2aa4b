// SPDX-License-Identifier: Apache-2.0
// What one search of an empty field costs a thread on this machine with no library code at
// all: sleep out the poll interval on a condition variable, write the search, sleep out its
// wire time, wait for the reply and read it. The least any watcher's idle poll can cost here,
// so that the library's figure can be told from the machine's.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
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

inline double threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

inline long voluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Reads `want` bytes of a reply, waiting at most 1 s in all.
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
        double cpu0 = 0;
        long switches0 = 0;
        int done = 0;
        for (int i = -1; i < searches; ++i) {
            if (i == 0) { // the first round warms up
                cpu0 = threadCpuUs();
                switches0 = voluntarySwitches();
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
            floor.usPerSearch = (threadCpuUs() - cpu0) / searches;
            floor.wakeupsPerSearch = double(voluntarySwitches() - switches0) / searches;
            floor.ok = true;
        }
    });
    thread.join();
    close(fd);
    return floor;
}

} // namespace zzbench
