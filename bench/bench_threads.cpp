// SPDX-License-Identifier: Apache-2.0
// Commands per second with 16 readers, each with its own handle on its own thread, against
// the same commands on one handle: handles share no lock, so the 16 should run side by side.
#include "figure.h"
#include "pty_reader.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kReaders = 16;
constexpr int kCommandsPerReader = 5000;

// Runs `count` commands on the handle; returns how many did not succeed.
int runCommands(void* handle, int count)
{
    int failures = 0;
    for (int i = 0; i < count; ++i)
        failures += SDT_GetSAMStatus(handle) != ZZ_SW_SUCCESS;
    return failures;
}

template <typename F>
double seconds(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main()
{
    std::vector<std::unique_ptr<zzbench::PtyReader>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(std::make_unique<zzbench::PtyReader>());
        if (!readers.back()->open())
            return 1;
    }

    std::atomic<int> failures{0};
    const double parallel = seconds([&] {
        std::vector<std::thread> threads;
        for (auto& r : readers)
            threads.emplace_back([&, handle = r->handle] { failures += runCommands(handle, kCommandsPerReader); });
        for (auto& t : threads)
            t.join();
    });
    const double single = seconds([&] { failures += runCommands(readers[0]->handle, kReaders * kCommandsPerReader); });

    const double total = double(kReaders) * kCommandsPerReader;
    std::printf("SDT_GetSAMStatus over pty, %d commands: %d handles on %d threads %.0f commands/s, "
                "one handle %.0f commands/s (x%.2f), %d failed\n",
                int(total), kReaders, kReaders, total / parallel, total / single, single / parallel, failures.load());
    zzbench::figure("16 handles on 16 threads, SDT_GetSAMStatus over pty", total / parallel, "commands/s");
    zzbench::figure("one handle, the same commands", total / single, "commands/s");
    zzbench::figure("16 handles on 16 threads against one handle", single / parallel, "x");
    return failures == 0 ? 0 : 1;
}
