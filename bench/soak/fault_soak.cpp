// SPDX-License-Identifier: Apache-2.0
// The fault soak: many commands over emulated readers, each reply shaped by a random fault
// of the emulator's fault plan, on several handles on their own threads, with unplugs and
// reopens among them. Checks every result against the documented codes and every caller
// buffer against a sentinel, and watches the resident memory.
//
//   fault_soak serial|usb [--commands N] [--threads N] [--unplug-every N] [--seed N]
#include "card_model.h"
#include "figure.h"
#include "soak_faults.h"
#include "soak_tally.h"
#include "soak_targets.h"
#include "usb_devices.h"
#include "usb_preload.h"
#include "zuzarizez.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace zzsoak;

struct Config {
    bool serial = true;
    uint64_t commands = 100000;
    unsigned threads = 8;
    unsigned unplugEvery = 2000; // on average, one unplug per this many commands of a handle
    uint32_t seed = 1;
};

bool parse(int argc, char** argv, Config& c)
{
    if (argc < 2 || (std::strcmp(argv[1], "serial") != 0 && std::strcmp(argv[1], "usb") != 0))
        return false;
    c.serial = std::strcmp(argv[1], "serial") == 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const unsigned long long v = std::strtoull(argv[i + 1], nullptr, 10);
        if (opt == "--commands")
            c.commands = v;
        else if (opt == "--threads")
            c.threads = unsigned(v);
        else if (opt == "--unplug-every")
            c.unplugEvery = unsigned(v);
        else if (opt == "--seed")
            c.seed = uint32_t(v);
        else
            return false;
    }
    return argc % 2 == 0 && c.threads > 0 && c.unplugEvery > 0;
}

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes malloc has handed out and not got back, in every arena: tells a leak (this grows)
// from a heap that only spreads (the resident size grows, this does not).
long heapInUseKiB()
{
    const struct mallinfo2 m = mallinfo2();
    return long((m.uordblks + m.hblkhd) / 1024);
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Also forgets the frames the emulator recorded, which would otherwise grow with the run.
void setFault(Target& t, const zzemu::Fault& f)
{
    t.emulator.clearFrames();
    t.emulator.update([&](zzemu::VirtualReader&, zzemu::FaultPlan& plan) {
        plan.clear();
        plan.push(f);
    });
}

// One handle's share of the soak, on its own thread.
class Worker {
public:
    Worker(Target& target, const std::vector<Command>& commands, uint32_t seed)
        : target_(target), commands_(commands), rng_(seed)
    {
    }

    // Every command once without a fault: their outputs are what later successes must give.
    bool warmUp()
    {
        for (const Command& c : commands_) {
            setFault(target_, zzemu::Fault{});
            Outputs& out = firstOutputs_[c.name];
            out.fill();
            const int r = c.run(target_.handle, out);
            if (r != c.success) {
                std::fprintf(stderr, "warm-up: %s gave %d\n", c.name, r);
                return false;
            }
        }
        return true;
    }

    // `done` counts the commands of all workers; the one that completes the `settleAt`-th
    // takes the resident memory into `settledKiB`.
    void run(uint64_t count, unsigned unplugEvery, std::atomic<uint64_t>& done, uint64_t settleAt,
             std::atomic<long>& settledKiB)
    {
        std::uniform_int_distribution<size_t> pickCommand(0, commands_.size() - 1);
        std::uniform_int_distribution<unsigned> pickUnplug(0, unplugEvery - 1);
        for (uint64_t i = 0; i < count; ++i) {
            if (++done == settleAt)
                settledKiB = residentKiB();
            const Command& c = commands_[pickCommand(rng_)];
            if (pickUnplug(rng_) == 0) {
                if (!unplugAndReopen(c))
                    return;
                continue;
            }
            const PickedFault picked = pickFault(rng_, c.family == ZZ_FAMILY_MCARD);
            setFault(target_, picked.fault);
            out_.fill();
            const int r = c.run(target_.handle, out_);
            tally.record(c, picked.entry->label, previousFault_, r, out_, firstOutputs_[c.name]);
            previousFault_ = picked.entry->label;
        }
    }

    Tally tally;

private:
    // One command on the dead line, then what an application does: close, wait for the
    // device, open again.
    bool unplugAndReopen(const Command& c)
    {
        target_.unplug();
        setFault(target_, zzemu::Fault{});
        out_.fill();
        const double cpu0 = threadCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        const int r = c.run(target_.handle, out_);
        const double wall = msSince(t0), cpu = threadCpuMs() - cpu0;
        tally.record(c, "unplugged", previousFault_, r, out_, firstOutputs_[c.name]);
        previousFault_ = "reopened";
        tally.recordUnplug(wall, cpu, target_.closeHandle());
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (target_.plugIn())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ++tally.reopenFailures;
        return false;
    }

    Target& target_;
    const std::vector<Command>& commands_;
    std::mt19937 rng_;
    std::map<std::string, Outputs> firstOutputs_;
    Outputs out_;
    const char* previousFault_ = "none";
};

// Holds the worker threads until the main thread has seen them all arrive and opens it.
class StartGate {
public:
    // Returns whether the run goes ahead.
    bool arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return opened_; });
        return go_;
    }
    void waitForAll(unsigned n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return arrived_ == n; });
    }
    void open(bool go)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        opened_ = true;
        go_ = go;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    unsigned arrived_ = 0;
    bool opened_ = false;
    bool go_ = false;
};

void printMix()
{
    std::printf("  fault mix (weight of each reply's fault):");
    for (const MixEntry& e : faultMix())
        std::printf(" %s %u,", e.label, e.weight);
    std::printf(" and unplugs\n");
}

} // namespace

int main(int argc, char** argv)
{
    Config cfg;
    if (!parse(argc, argv, cfg)) {
        std::fprintf(stderr, "usage: %s serial|usb [--commands N] [--threads N] [--unplug-every N] [--seed N]\n",
                     argv[0]);
        return 2;
    }
    if (!cfg.serial) {
        zzbench::ensureUsbPreload(argv);
        prctl(PR_SET_TIMERSLACK, 1);
        if (!zzemu::usb::preloadActive()) {
            std::fprintf(stderr, "umockdev preload not active\n");
            return 1;
        }
    }
    const char* transport = cfg.serial ? "serial" : "usb";
    const long rssAtStart = residentKiB();

    zzemu::CardModel card;
    std::string error;
    if (!zzemu::loadCardFile(ZZ_CARDS_DIR "/resident.card", card, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::vector<Command> commands = commandsFor(cfg.serial);
    std::vector<std::unique_ptr<Target>> targets;
    std::vector<std::unique_ptr<Worker>> workers;
    for (unsigned i = 0; i < cfg.threads; ++i) {
        targets.push_back(cfg.serial ? makeSerialTarget() : makeUsbTarget(int(i)));
        Target& t = *targets.back();
        t.emulator.reader().card.insert(card);
        t.emulator.reader().card.selected = true;
        if (!t.plugIn()) {
            std::fprintf(stderr, "reader %u could not be opened\n", i);
            return 1;
        }
        workers.push_back(std::make_unique<Worker>(t, commands, cfg.seed + i));
    }

    // Each thread warms up first (its stack and malloc arena are then in place), and all
    // start together once the memory at start is taken.
    StartGate gate;
    std::atomic<bool> warmUpFailed{false};
    std::atomic<uint64_t> done{0};
    std::atomic<long> rssSettled{0};
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < cfg.threads; ++i) {
        const uint64_t share = cfg.commands / cfg.threads + (i < cfg.commands % cfg.threads ? 1 : 0);
        threads.emplace_back([&, i, share] {
            const bool ready = workers[i]->warmUp();
            if (!ready)
                warmUpFailed = true;
            if (gate.arriveAndWait() && ready)
                workers[i]->run(share, cfg.unplugEvery, done, cfg.commands / 10, rssSettled);
        });
    }
    gate.waitForAll(cfg.threads);
    const long rssAfterSetUp = residentKiB();
    const long heapAfterSetUp = heapInUseKiB();
    const auto t0 = std::chrono::steady_clock::now();
    gate.open(!warmUpFailed);

    std::atomic<bool> running{!warmUpFailed};
    std::thread progress([&] {
        for (int s = 1; running; ++s) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (s % 15 == 0)
                std::fprintf(stderr, "  ... %llu of %llu commands after %.0f s, resident %ld KiB, heap %ld KiB\n",
                             (unsigned long long)done.load(), (unsigned long long)cfg.commands, msSince(t0) / 1e3,
                             residentKiB(), heapInUseKiB());
        }
    });
    for (std::thread& t : threads)
        t.join();
    const double seconds = msSince(t0) / 1e3;
    running = false;
    progress.join();
    if (warmUpFailed)
        return 1;
    const long rssAtEnd = residentKiB();
    const long heapAtEnd = heapInUseKiB();

    Tally total;
    for (const auto& w : workers)
        total.merge(w->tally);
    // The first tenth of the run settles the heap and the threads' arenas at their working
    // size; from then on the memory must stay flat.
    const long growth = rssAtEnd - rssSettled;
    const bool flat = rssSettled > 0 && growth <= 1024 && growth >= -1024;

    std::printf("fault soak over %s: %llu commands on %u handles on %u threads, seed %u, one unplug per %u "
                "commands of a handle on average\n",
                transport, (unsigned long long)total.commands, cfg.threads, cfg.threads, cfg.seed, cfg.unplugEvery);
    printMix();
    std::printf("  %.1f s, %.0f commands/s\n", seconds, double(total.commands) / seconds);
    total.print();
    std::printf("  resident memory: %ld KiB at start, %ld KiB after set-up and warm-up, %ld KiB after the first "
                "tenth of the commands, %ld KiB at the end (%+ld KiB since the first tenth: %s)\n",
                rssAtStart, rssAfterSetUp, rssSettled.load(), rssAtEnd, growth,
                flat ? "flat within 1 MiB" : "NOT flat within 1 MiB");
    std::printf("  heap in use: %ld KiB after set-up and warm-up, %ld KiB at the end\n", heapAfterSetUp, heapAtEnd);

    const std::string prefix = std::string("fault soak ") + transport + ": ";
    zzbench::figure((prefix + "commands per second").c_str(), double(total.commands) / seconds, "commands/s");
    zzbench::figure((prefix + "resident memory after set-up").c_str(), double(rssAfterSetUp), "KiB");
    zzbench::figure((prefix + "resident memory after the first tenth").c_str(), double(rssSettled), "KiB");
    zzbench::figure((prefix + "resident memory at the end").c_str(), double(rssAtEnd), "KiB");
    const bool passed = total.clean() && flat && total.commands == cfg.commands;
    std::printf("%s\n", passed ? "soak passed" : "SOAK FAILED");
    return passed ? 0 : 1;
}
