// SPDX-License-Identifier: Apache-2.0
// sdtcard serve as a page meets it: from a card placed on the virtual reader to the `card`
// event at a client of the stream, against the bound of one poll interval plus the card
// read plus 5 ms; and the service's CPU while idle (no card, one client) at the default
// poll interval.
#include "bench_stats.h"
#include "emulator.h"
#include "figure.h"
#include "pty_reader.h"
#include "sample_card.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPollMs = 200; // the service's default

// The service as a child, its address read from its first line.
struct Service {
    explicit Service(const std::string& port)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        std::vector<std::string> args{ZZ_SDTCARD, "serve", "--port", port, "--listen-port", "0"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        const std::string prefix = "http://127.0.0.1:";
        if (line.rfind(prefix, 0) == 0)
            listenPort = std::stoi(line.substr(prefix.size()));
    }
    ~Service()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // CPU time of all its threads so far, in seconds: the scheduler's own count in
    // nanoseconds, where /proc's user and system times tick only every 10 ms.
    double cpuSeconds() const
    {
        double total = 0;
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks)) {
            std::ifstream in(task.path() / "schedstat");
            unsigned long long ns = 0;
            if (in >> ns)
                total += double(ns) / 1e9;
        }
        return total;
    }
    pid_t pid = -1;
    int listenPort = 0;
};

// One client of the event stream, noting when each `card` event arrives.
struct Stream {
    explicit Stream(int port) : client("127.0.0.1", port)
    {
        thread = std::thread([this] {
            client.set_read_timeout(60, 0);
            client.Get("/v1/events", [this](const char* data, size_t n) {
                std::lock_guard<std::mutex> lock(mutex);
                text.append(data, n);
                for (size_t at; (at = text.find("\n\n")) != std::string::npos; text.erase(0, at + 2))
                    if (text.rfind("event: card\n", 0) == 0) {
                        cards.push_back(Clock::now());
                        arrived.notify_all();
                    } else if (text.find(": connected") != std::string::npos) {
                        connected = true;
                        arrived.notify_all();
                    }
                return !stop;
            });
        });
    }
    ~Stream()
    {
        stop = true;
        client.stop();
        thread.join();
    }
    bool waitConnected()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10), [this] { return connected; });
    }
    // The arrival of card event number n (from 0), or false after 5 s.
    bool waitCard(size_t n, Clock::time_point& at)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(5), [&] { return cards.size() > n; }))
            return false;
        at = cards[n];
        return true;
    }
    httplib::Client client;
    std::mutex mutex;
    std::condition_variable arrived;
    std::string text;
    std::vector<Clock::time_point> cards;
    bool connected = false;
    std::atomic<bool> stop{false};
    std::thread thread;
};

} // namespace

int main()
{
    zzemu::CardModel card;
    if (!zzbench::sampleCard("resident", card))
        return 1;
    // The card read alone, through the library on a pty of its own.
    zzbench::PtyReader direct;
    direct.emulator.reader().card.insert(card);
    if (!direct.open())
        return 1;
    static unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE];
    const double readMs = zzbench::medianMs(50, [&] {
        unsigned textLen = 0, photoLen = 0;
        SDT_StartFindIDCard(direct.handle, nullptr);
        SDT_SelectIDCard(direct.handle, nullptr);
        SDT_ReadBaseMsg(direct.handle, text, &textLen, photo, &photoLen);
    });

    zzemu::Emulator emulator;
    zzemu::PtyServer pty{emulator};
    if (!pty.start())
        return 1;
    Service service(pty.slavePath());
    if (service.listenPort == 0) {
        std::fprintf(stderr, "sdtcard serve did not start\n");
        return 1;
    }
    Stream stream(service.listenPort);
    if (!stream.waitConnected()) {
        std::fprintf(stderr, "the event stream did not open\n");
        return 1;
    }

    // Idle: no card, one client, the default poll interval.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu0 = service.cpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double idlePercent =
        100.0 * (service.cpuSeconds() - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();

    // Card placed at every phase of the poll, to the event.
    std::vector<double> latencies;
    const int kTrials = 40;
    int failures = 0;
    for (int i = 0; i < kTrials; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs + (i * 37) % kPollMs));
        const auto placed = Clock::now();
        emulator.update([&](zzemu::VirtualReader& r, zzemu::FaultPlan&) { r.card.insert(card); });
        Clock::time_point at;
        if (!stream.waitCard(size_t(i - failures), at)) {
            ++failures;
            continue;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(at - placed).count());
        emulator.update([](zzemu::VirtualReader& r, zzemu::FaultPlan&) { r.card.remove(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * kPollMs)); // seen removed
    }
    if (latencies.empty()) {
        std::fprintf(stderr, "no card event came\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2], worst = latencies.back();
    const double bound = kPollMs + readMs + 5;
    std::printf(
        "card placed to card event: median %.1f ms, worst %.1f ms of %zu (bound: poll %d ms + read %.1f ms + 5 ms "
        "= %.1f ms: %s)%s\n",
        median, worst, latencies.size(), kPollMs, readMs, bound, worst <= bound ? "kept" : "EXCEEDED",
        failures ? ", with missed events" : "");
    std::printf("idle (no card, one client, poll every %d ms): %.3f%% of a core\n", kPollMs, idlePercent);
    zzbench::figure("serve: card placed to card event, median of 40", median, "ms");
    zzbench::figure("serve: card placed to card event, worst of 40", worst, "ms");
    zzbench::figure("serve: bound, poll interval + card read + 5 ms", bound, "ms");
    zzbench::figure("serve: idle CPU, no card, one client, 200 ms poll", idlePercent, "% of a core");
    return failures || worst > bound ? 1 : 0;
}
