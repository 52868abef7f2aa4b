// SPDX-License-Identifier: Apache-2.0
#include "serve_events.h"

namespace sdtcard {

void EventHub::publish(const std::string& name, const std::string& data)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back("event: " + name + "\ndata: " + data + "\n\n");
        // With 16 kept, the 17th event drops number 0 and raises first_ to 1, so the numbers that
        // clients hold still name the same events.
        if (events_.size() > kKept) {
            events_.pop_front();
            ++first_;
        }
    }
    changed_.notify_all();
}

uint64_t EventHub::next() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return first_ + events_.size();
}

bool EventHub::take(uint64_t& seq, std::string& text, std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ready = changed_.wait_for(lock, wait, [&] { return closed_ || seq < first_ + events_.size(); });
    // Once closed, events still kept are not handed out either; seq and text stay as they were.
    if (!ready || closed_)
        return false;
    // A client at 3 when first_ is 5 goes on from 5; without this the unsigned subtraction below
    // would wrap to a huge index.
    if (seq < first_)
        seq = first_;
    text = events_[size_t(seq - first_)];
    ++seq;
    return true;
}

void EventHub::close()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool EventHub::closed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

} // namespace sdtcard
