// SPDX-License-Identifier: Apache-2.0
#include "serve_deadlines.h"

#include <sys/socket.h>

namespace sdtcard {

namespace {

constexpr auto kTick = std::chrono::milliseconds(100);

} // namespace

Deadlines::Deadlines(std::chrono::milliseconds limit) : limit_(limit), thread_([this] { watch(); }) {}

void Deadlines::opened(const void* key, int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[key] = {fd, Clock::now() + limit_};
}

void Deadlines::met(const void* key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(key);
    if (it != entries_.end())
        it->second.due = Clock::time_point::max();
}

void Deadlines::rearm(const void* key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(key);
    if (it != entries_.end())
        it->second.due = Clock::now() + limit_;
}

void Deadlines::closed(const void* key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(key);
}

void Deadlines::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Deadlines::watch()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, kTick, [this] { return stopping_; })) {
        const Clock::time_point now = Clock::now();
        // The HTTP layer owns the socket and closes it only after closed(), under this
        // lock: shutting it down here makes that layer see the end and drop the connection.
        for (auto& [key, entry] : entries_)
            if (entry.due <= now) {
                shutdown(entry.fd, SHUT_RDWR);
                entry.due = Clock::time_point::max();
            }
    }
}

} // namespace sdtcard
