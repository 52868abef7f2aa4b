// SPDX-License-Identifier: Apache-2.0
#include "serve_workers.h"

namespace sdtcard {

Workers::Workers(size_t threads, size_t capacity, size_t perClient) : capacity_(capacity), perClient_(perClient)
{
    for (size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

// The count in held_ covers a job from here until work() has finished running it. With perClient
// 2, a client with one job running and one queued is refused a third.
bool Workers::submit(uint64_t client, std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t& held = held_[client];
        if (stopping_ || jobs_.size() >= capacity_ || held >= perClient_) {
            // The lookup above created a zero entry for an unknown client; a refusal must not
            // leave it behind.
            if (held == 0)
                held_.erase(client);
            return false;
        }
        ++held;
        jobs_.push_back({client, std::move(job)});
    }
    wake_.notify_one();
    return true;
}

void Workers::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so that no worker can miss it between testing the condition and
        // going to sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
}

void Workers::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Woken with an empty queue means stopping; jobs still queued are run first.
        if (jobs_.empty())
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Unlocked while the job runs, so other workers and submit() can go on.
        lock.unlock();
        job.run();
        lock.lock();
        if (--held_[job.client] == 0)
            held_.erase(job.client);
    }
}

} // namespace sdtcard
