// SPDX-License-Identifier: Apache-2.0
// The library's watcher on a reader that sends at 115200 baud, as a real serial line does:
// from a card placed to its card event (the card read and decoded), against the bound of one
// poll interval plus the card read plus 5 ms; and the CPU of the thread that waits for events
// while the field stays empty, at a 200 ms poll, with its wakeups. Exits non-zero for a missed
// or wrong event or a latency past its bound; the idle bound is printed with its verdict,
// beside the floor: what the same search costs this machine with no library code at all.
#include "bench_stats.h"
#include "figure.h"
#include "idle_floor.h"
#include "pty_reader.h"
#include "sample_card.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPollMs = 200;
constexpr int kTrials = 30;
constexpr int kIdleSeconds = 10;
constexpr double kIdleBoundPercent = 0.05;

// The watcher's events as they reach the thread that waits for them, each with its time.
struct EventLog {
    struct Entry {
        int kind;
        Clock::time_point at;
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Entry> entries;

    void add(int kind)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            entries.push_back({kind, Clock::now()});
        }
        arrived.notify_all();
    }
    // The next event, which must be of `kind`, or false after 5 s or for another kind.
    bool take(int kind, Clock::time_point& at)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !entries.empty(); }))
            return false;
        const Entry e = entries.front();
        entries.pop_front();
        at = e.at;
        return e.kind == kind;
    }
};

double threadCpuMs(pthread_t thread)
{
    clockid_t clock{};
    timespec ts{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return 0;
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The times a thread of this process has gone to sleep and been woken so far.
long wakeups(pid_t tid)
{
    std::FILE* f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/status").c_str(), "r");
    if (f == nullptr)
        return 0;
    long n = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1)
            break;
    std::fclose(f);
    return n;
}

bool isSearch(const zzemu::RecordedFrame& f)
{
    return f.kind == zzemu::FrameKind::Sdt && f.bytes.size() > 8 && f.bytes[7] == 0x20 && f.bytes[8] == 0x01;
}

// The searches the reader has answered so far.
size_t searches(const zzemu::Emulator& emulator)
{
    size_t n = 0;
    for (const zzemu::RecordedFrame& f : emulator.frames())
        n += isSearch(f);
    return n;
}

} // namespace

int main()
{
    zzemu::CardModel card;
    if (!zzbench::sampleCard("resident", card))
        return 1;
    // The card read alone at the same line rate, through the library on a pty of its own.
    zzbench::PtyReader direct;
    direct.emulator.reader().card.insert(card);
    direct.server.setPaced(true);
    if (!direct.open())
        return 1;
    int failures = 0;
    const double readMs = zzbench::medianMs(9, [&] { failures += zzbench::readCard(direct.handle); });

    zzemu::Emulator emulator;
    zzemu::PtyServer pty{emulator};
    pty.setPaced(true);
    if (!pty.start())
        return 1;
    ZZ_Watcher* watcher = SDT_WatchSerial(pty.slavePath().c_str(), 115200, kPollMs, 0);
    if (watcher == nullptr)
        return 1;
    EventLog log;
    std::atomic<int> misread{0};
    std::atomic<pid_t> waitingTid{0};
    std::thread waiting([&] {
        waitingTid = gettid();
        auto e = std::make_unique<ZZ_WatchEvent>();
        while (SDT_WatcherNext(watcher, -1, e.get()) == ZZ_SW_SUCCESS) {
            if (e->kind == ZZ_EVENT_CARD_PLACED && e->card.layout != ZZ_CARD_RESIDENT)
                ++misread; // read, but not decoded as the card placed
            log.add(e->kind);
        }
    });

    // Idle: an empty field, the thread inside SDT_WatcherNext doing every search.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu0 = threadCpuMs(waiting.native_handle());
    const long wakeups0 = wakeups(waitingTid);
    const size_t searches0 = searches(emulator);
    const Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const double idleCpuMs = threadCpuMs(waiting.native_handle()) - cpu0;
    const double idleWallMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const size_t idleSearches = searches(emulator) - searches0;
    const long idleWakeups = wakeups(waitingTid) - wakeups0;
    const double idlePercent = 100.0 * idleCpuMs / idleWallMs;
    const double usPerSearch = idleSearches > 0 ? 1000.0 * idleCpuMs / double(idleSearches) : 0;
    const double wakeupsPerSearch = idleSearches > 0 ? double(idleWakeups) / double(idleSearches) : 0;

    // A card placed at every phase of the poll, to its event.
    std::vector<double> latencies;
    for (int i = 0; i < kTrials; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs / 2 + (i * 37) % kPollMs));
        const Clock::time_point placed = Clock::now();
        emulator.update([&](zzemu::VirtualReader& r, zzemu::FaultPlan&) { r.card.insert(card); });
        Clock::time_point at;
        if (!log.take(ZZ_EVENT_CARD_PLACED, at)) {
            ++failures;
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(at - placed).count());
        emulator.update([](zzemu::VirtualReader& r, zzemu::FaultPlan&) { r.card.remove(); });
        if (!log.take(ZZ_EVENT_CARD_REMOVED, at)) {
            ++failures;
            break;
        }
    }
    SDT_WatcherCancel(watcher);
    waiting.join();
    SDT_WatcherClose(watcher);
    failures += misread;
    // The floor, on the same line with the field empty, with the search the library sent.
    std::vector<uint8_t> search;
    for (const zzemu::RecordedFrame& f : emulator.frames())
        if (isSearch(f))
            search = f.bytes;
    const zzbench::IdleFloor floor = zzbench::measureIdleFloor(pty.slavePath(), search, kPollMs, 50);
    if (!floor.ok) {
        std::fprintf(stderr, "the floor's searches got no answer\n");
        ++failures;
    }
    if (latencies.empty()) {
        std::fprintf(stderr, "no card event came\n");
        return 1;
    }

    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2], worst = latencies.back();
    const double bound = kPollMs + readMs + 5;
    std::printf("card read at 115200 baud: median %.1f ms of 9\n", readMs);
    std::printf("card placed to card event: median %.1f ms, worst %.1f ms of %zu (bound: poll %d ms + read %.1f ms + "
                "5 ms = %.1f ms: %s)%s\n",
                median, worst, latencies.size(), kPollMs, readMs, bound, worst <= bound ? "kept" : "EXCEEDED",
                failures ? ", with failures" : "");
    std::printf("idle (no card, poll every %d ms): %.3f%% of a core over %d s, %zu searches, %.0f us CPU and %.1f "
                "wakeups each (bound %.2f%%: %s)\n",
                kPollMs, idlePercent, kIdleSeconds, idleSearches, usPerSearch, wakeupsPerSearch, kIdleBoundPercent,
                idlePercent <= kIdleBoundPercent ? "kept" : "EXCEEDED");
    std::printf("floor (the same search with no library code: sleep, write, wait, read): %.0f us CPU and %.1f "
                "wakeups per search\n",
                floor.usPerSearch, floor.wakeupsPerSearch);
    zzbench::figure("watch: card read at 115200 baud (median of 9)", readMs, "ms");
    zzbench::figure("watch: card placed to card event at 115200 baud, median of 30", median, "ms");
    zzbench::figure("watch: card placed to card event at 115200 baud, worst of 30", worst, "ms");
    zzbench::figure("watch: bound, poll interval + card read + 5 ms", bound, "ms");
    zzbench::figure("watch: idle CPU, no card, 200 ms poll at 115200 baud", idlePercent, "% of a core");
    zzbench::figure("watch: idle CPU per search on an empty field", usPerSearch, "us");
    zzbench::figure("watch: idle wakeups per search on an empty field", wakeupsPerSearch, "per search");
    zzbench::figure("watch: floor, the same search with no library code, CPU", floor.usPerSearch, "us");
    zzbench::figure("watch: floor, the same search with no library code, wakeups", floor.wakeupsPerSearch,
                    "per search");
    return failures || worst > bound ? 1 : 0;
}
