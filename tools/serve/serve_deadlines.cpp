// SPDX-License-Identifier: Apache-2.0
#include "serve_deadlines.h"

#include <algorithm>
#include <sys/socket.h>

namespace sdtcard {

Deadlines::Deadlines(std::chrono::milliseconds limit) : limit_(limit), thread_([this] { watch(); }) {}

void Deadlines::opened(const void* key, int fd)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[key] = {fd, Clock::now() + limit_};
    }
    wake_.notify_one();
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
    if (it == entries_.end())
        return;
    it->second.due = Clock::now() + limit_;
    wake_.notify_one();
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

// Sleeps until the earliest deadline, or until one is set: a service with no request under
// way (an idle one, its event streams open) never wakes for it.
void Deadlines::watch()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        // The HTTP layer owns the socket and closes it only after closed(), under this
        // lock: shutting it down here makes that layer see the end and drop the connection.
        for (auto& [key, entry] : entries_) {
            if (entry.due <= now) {
                shutdown(entry.fd, SHUT_RDWR);
                entry.due = Clock::time_point::max();
            } else {
                next = std::min(next, entry.due);
            }
        }
        if (next == Clock::time_point::max())
            wake_.wait(lock);
        else
            wake_.wait_until(lock, next);
    }
}

} // namespace sdtcard
