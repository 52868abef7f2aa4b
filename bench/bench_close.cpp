// SPDX-License-Identifier: Apache-2.0
// How long SDT_CloseDevice takes while reader threads keep the handle busy, each reading the
// card back to back (SDT_ReadCard, one hold of the handle per read) against a reader that
// sends at 115200 baud: median and longest close over many rounds, beside one read's time.
// A close should wait for the read under way and no more.
#include "figure.h"
#include "pty_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kRounds = 20;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int readCard(void* handle)
{
    thread_local unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE];
    unsigned textLen = 0, photoLen = 0;
    return SDT_ReadCard(handle, text, &textLen, photo, &photoLen, nullptr, nullptr, nullptr);
}

struct Closes {
    double medianMs, longestMs;
    int failures;
};

// Opens, lets `threads` readers read back to back, closes; kRounds times.
Closes closeUnderLoad(zzbench::PtyReader& reader, int threads)
{
    std::vector<double> closeMs;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        void* handle = SDT_OpenDevice2(nullptr, reader.server.slavePath().c_str(), 115200);
        if (handle == nullptr)
            return {0, 0, -1};
        std::atomic<int> reads{0}, failed{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < threads; ++i)
            readers.emplace_back([&] {
                for (int r; (r = readCard(handle)) != ZZ_ERR_HANDLE; ++reads)
                    failed += r != ZZ_SW_SUCCESS;
            });
        while (reads < 2 * threads)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto t0 = Clock::now();
        failures += SDT_CloseDevice(handle) != 0;
        closeMs.push_back(msSince(t0));
        for (std::thread& t : readers)
            t.join();
        failures += failed;
    }
    std::sort(closeMs.begin(), closeMs.end());
    return {closeMs[closeMs.size() / 2], closeMs.back(), failures};
}

} // namespace

int main()
{
    zzbench::PtyReader reader;
    if (!reader.insertCard("resident"))
        return 1;
    reader.server.setPaced(true);
    if (!reader.open())
        return 1;
    const auto t0 = Clock::now();
    if (readCard(reader.handle) != ZZ_SW_SUCCESS)
        return 1;
    const double readMs = msSince(t0);
    SDT_CloseDevice(reader.handle);
    reader.handle = nullptr;

    std::printf("card read at 115200 baud: %.1f ms\n", readMs);
    zzbench::figure("line-rate card read, one read", readMs, "ms");
    int failures = 0;
    for (int threads : {1, 2}) {
        const Closes c = closeUnderLoad(reader, threads);
        if (c.failures < 0)
            return 1;
        failures += c.failures;
        std::printf("close with %d reader thread(s) reading back to back, %d rounds: median %.1f ms, "
                    "longest %.1f ms%s\n",
                    threads, kRounds, c.medianMs, c.longestMs, c.failures ? ", with failures" : "");
        char name[96];
        std::snprintf(name, sizeof name, "close under %d back-to-back reader thread(s), median", threads);
        zzbench::figure(name, c.medianMs, "ms");
        std::snprintf(name, sizeof name, "close under %d back-to-back reader thread(s), longest of %d", threads,
                      kRounds);
        zzbench::figure(name, c.longestMs, "ms");
    }
    return failures ? 1 : 0;
}
