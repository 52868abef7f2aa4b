// SPDX-License-Identifier: Apache-2.0
// The threads that answer requests, so that the HTTP layer's own threads never wait on the
// reader. The queue is bounded, and each client holds at most its share of it: a client
// that sends many requests at once cannot keep every other waiting.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sdtcard {

class Workers {
public:
    Workers(size_t threads, size_t capacity, size_t perClient);
    ~Workers() { stop(); }

    // Queues `job` for `client`; false, with nothing queued, when the queue or the client's
    // share of it is full, or once stopping.
    bool submit(uint64_t client, std::function<void()> job);
    // Runs what is queued, then ends the threads.
    void stop();

private:
    struct Job {
        uint64_t client;
        std::function<void()> run;
    };
    void work();

    const size_t capacity_, perClient_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::map<uint64_t, size_t> held_; // queued or running, by client
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace sdtcard
