// SPDX-License-Identifier: Apache-2.0
// The events of the reader's field, shared by every client of the event stream: one poll
// publishes, each stream reads from its own place. Only the last events are kept; a
// client that falls that far behind misses the oldest.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace sdtcard {

class EventHub {
public:
    // One server-sent event: "event: NAME" and the data line.
    void publish(const std::string& name, const std::string& data);
    // The sequence number of the next event: a new client starts there.
    uint64_t next() const;
    // Waits up to `wait` for an event at or after `seq`; true with its text, seq advanced.
    // False after the wait, or once closed.
    bool take(uint64_t& seq, std::string& text, std::chrono::milliseconds wait);
    // Ends every wait, for the service's stop.
    void close();
    bool closed() const;

private:
    static constexpr size_t kKept = 16;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> events_; // events_[i] has the number first_ + i
    uint64_t first_ = 0;
    bool closed_ = false;
};

} // namespace sdtcard
