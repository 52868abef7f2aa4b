// SPDX-License-Identifier: Apache-2.0
// A flag that one thread sets and that ends another thread's sleep at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

using ZZ_Clock = std::chrono::steady_clock;

struct ZZ_Cancel {
    std::mutex mutex;
    std::condition_variable changed;
    bool set = false;

    void cancel()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            set = true;
        }
        changed.notify_all();
    }
    // Sleeps until `until` or the cancellation, whichever comes first: true when cancelled.
    bool sleepUntil(ZZ_Clock::time_point until)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_until(lock, until, [this] { return set; });
    }
    bool cancelled()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return set;
    }
};

// The poll interval callers ask for, kept from spinning.
inline ZZ_Clock::duration ZZ_PollInterval(int pollMs)
{
    return std::chrono::milliseconds(pollMs < 10 ? 10 : pollMs);
}

// When a wait of timeoutMs (< 0: without end) begun at `start` ends.
inline ZZ_Clock::time_point ZZ_Deadline(ZZ_Clock::time_point start, int timeoutMs)
{
    return timeoutMs < 0 ? ZZ_Clock::time_point::max() : start + std::chrono::milliseconds(timeoutMs);
}
