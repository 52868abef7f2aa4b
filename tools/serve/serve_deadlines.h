// SPDX-License-Identifier: Apache-2.0
// A deadline for each request, from the connection's accept (or the end of the previous
// answer on the same connection) to the request's last byte: a client that trickles its
// request a byte at a time is cut off at the deadline, however often it sends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace sdtcard {

class Deadlines {
public:
    using Clock = std::chrono::steady_clock;
    explicit Deadlines(std::chrono::milliseconds limit);
    ~Deadlines() { stop(); }

    // A connection on the socket `fd`, known by `key` until closed(): its request's
    // deadline starts now.
    void opened(const void* key, int fd);
    // Its request is whole: no deadline until the next one (rearm).
    void met(const void* key);
    void rearm(const void* key);
    void closed(const void* key);
    void stop();

private:
    struct Entry {
        int fd;
        Clock::time_point due; // max(): none
    };
    void watch();

    const std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<const void*, Entry> entries_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace sdtcard
