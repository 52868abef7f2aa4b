// SPDX-License-Identifier: Apache-2.0
// How long after the library's watcher an event reaches the output of `sdtcard watch`. The
// library's moment is when SDT_WatcherNext returns the event inside the tool: the watcher
// stamp, preloaded into it, writes each moment to a pipe of this program's. The face's is
// when the tool's output for it has come through its pipe to this program: a card placed is
// its JSON line (--json) or its text record, which ends in an empty line; a card taken away,
// the tool's note on standard error that it waits for a card. That arrival includes this
// program's wake-up by the pipe, so the figures err on the long side. The emulator answers
// at once on a pty; each change is waited for before the next, the first ones are not timed.
// Prints the figures and exits 1 when a 95th percentile exceeds 2 ms.
//
// usage: bench_tool_events [CHANGES]  (an even number; 200 by default)
#include "bench_stats.h"
#include "figure.h"
#include "pty_server.h"
#include "sample_card.h"
#include "zuzarizez.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr double kBoundMs = 2.0;
constexpr int kWarmup = 10; // changes: the tool's first events (lazy binding, first pages)
constexpr int kWaitMs = 5000;
constexpr int kStampFd = 3; // the tool's descriptor for the stamp pipe

int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Line {
    std::string text;
    int64_t atNs; // when the read that completed it returned
};

// One pipe from the tool, cut into lines as they arrive.
struct Stream {
    int fd = -1;
    std::string partial;
    std::deque<Line> lines;
    bool ended = false;
};

// `sdtcard watch` on a port, under the watcher stamp, with its standard output, standard
// error and stamps on pipes of this program. Ended (and waited for) when it goes.
class ToolWatch {
public:
    enum Which { kOut, kErr, kStamps, kStreams };

    bool start(const std::string& port, bool json)
    {
        int pipes[kStreams][2];
        for (int i = 0; i < kStreams; ++i) {
            if (pipe2(pipes[i], O_CLOEXEC) != 0) {
                while (i-- > 0)
                    close(pipes[i][1]); // the read ends go with the streams
                return false;
            }
            streams_[i].fd = pipes[i][0];
        }
        const char* preload = std::getenv("LD_PRELOAD"); // a sanitizer runtime must stay first
        std::vector<std::string> env{
            "LD_PRELOAD=" + (preload != nullptr && *preload != '\0' ? std::string(preload) + ":" : "") +
                ZZ_WATCHER_STAMP,
            "ZZ_WATCHER_STAMP_FD=" + std::to_string(kStampFd)};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "ZZ_WATCHER_STAMP_FD=", 20) != 0)
                env.emplace_back(*e);
        std::vector<std::string> argv{ZZ_SDTCARD, "watch", "--port", port};
        if (json)
            argv.emplace_back("--json");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, pipes[kOut][1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&fa, pipes[kErr][1], STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&fa, pipes[kStamps][1], kStampFd);
        const int rc = posix_spawn(&pid_, argv[0].c_str(), &fa, nullptr, pointers(argv).data(), pointers(env).data());
        posix_spawn_file_actions_destroy(&fa);
        for (auto& p : pipes)
            close(p[1]);
        if (rc != 0)
            pid_ = -1;
        return rc == 0;
    }

    // The next line of that stream, or false when none came within the wait or the tool ended.
    bool take(Which which, Line& line)
    {
        const int64_t deadline = monotonicNs() + int64_t(kWaitMs) * 1000000;
        Stream& s = streams_[which];
        while (s.lines.empty()) {
            const int64_t left = deadline - monotonicNs();
            if (s.ended || left <= 0 || !pump(int(left / 1000000) + 1))
                return false;
        }
        line = std::move(s.lines.front());
        s.lines.pop_front();
        return true;
    }

    // Asks the tool to stop and waits for it; its exit code, or -1 (killed after the wait).
    int finish()
    {
        if (pid_ < 0)
            return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        pid_t done = 0;
        for (int waited = 0; (done = waitpid(pid_, &status, WNOHANG)) == 0 && waited < kWaitMs; waited += 10)
            usleep(10000);
        if (done == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return done == 0 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
    }

    ~ToolWatch()
    {
        finish();
        for (Stream& s : streams_)
            if (s.fd >= 0)
                close(s.fd);
    }

private:
    static std::vector<char*> pointers(std::vector<std::string>& strings)
    {
        std::vector<char*> p;
        for (std::string& s : strings)
            p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    }

    // Reads whatever has come on any stream within timeoutMs; false on a failed poll.
    bool pump(int timeoutMs)
    {
        pollfd fds[kStreams];
        for (int i = 0; i < kStreams; ++i)
            fds[i] = {streams_[i].ended ? -1 : streams_[i].fd, POLLIN, 0};
        const int n = poll(fds, kStreams, timeoutMs);
        if (n < 0)
            return errno == EINTR;
        const int64_t now = monotonicNs();
        for (int i = 0; i < kStreams; ++i) {
            if (fds[i].revents == 0)
                continue;
            Stream& s = streams_[i];
            char buffer[65536];
            const ssize_t got = read(s.fd, buffer, sizeof buffer);
            if (got <= 0) {
                s.ended = got == 0 || errno != EINTR;
                continue;
            }
            s.partial.append(buffer, size_t(got));
            for (size_t end; (end = s.partial.find('\n')) != std::string::npos; s.partial.erase(0, end + 1))
                s.lines.push_back({s.partial.substr(0, end), now});
        }
        return true;
    }

    pid_t pid_ = -1;
    Stream streams_[kStreams];
};

// The tool's output for a card placed: its JSON line, or its text record up to the empty line.
bool takeCard(ToolWatch& tool, bool json, Line& last)
{
    do {
        if (!tool.take(ToolWatch::kOut, last))
            return false;
    } while (!json && !last.text.empty());
    return !json || (!last.text.empty() && last.text[0] == '{');
}

// The milliseconds from each timed change's stamp to the tool's output for it; empty on failure.
std::vector<double> delays(zzemu::Emulator& emulator, const std::string& port, const zzemu::CardModel& card,
                           int changes, bool json)
{
    ToolWatch tool;
    Line line;
    // The note that it waits for a card: the tool is watching the empty field.
    if (!tool.start(port, json) || !tool.take(ToolWatch::kErr, line)) {
        std::fprintf(stderr, "sdtcard watch did not start\n");
        return {};
    }
    std::vector<double> ms;
    for (int k = -kWarmup; k < changes; ++k) {
        const bool place = (k + kWarmup) % 2 == 0;
        emulator.update([&](zzemu::VirtualReader& r, zzemu::FaultPlan&) {
            if (place)
                r.card.insert(card);
            else
                r.card.remove();
        });
        Line stamp;
        int kind = 0;
        long long stampNs = 0;
        if (!tool.take(ToolWatch::kStamps, stamp) || std::sscanf(stamp.text.c_str(), "%d %lld", &kind, &stampNs) != 2 ||
            kind != (place ? ZZ_EVENT_CARD_PLACED : ZZ_EVENT_CARD_REMOVED)) {
            std::fprintf(stderr, "no %s event from the watcher in the tool (stamp \"%s\")\n",
                         place ? "card placed" : "card removed", stamp.text.c_str());
            return {};
        }
        if (!(place ? takeCard(tool, json, line) : tool.take(ToolWatch::kErr, line))) {
            std::fprintf(stderr, "no output from the tool for the %s\n", place ? "card placed" : "card removed");
            return {};
        }
        if (k >= 0)
            ms.push_back(double(line.atNs - stampNs) / 1e6);
    }
    if (tool.finish() != 0) {
        std::fprintf(stderr, "sdtcard watch did not end cleanly\n");
        return {};
    }
    return ms;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    int changes = argc > 1 ? std::atoi(argv[1]) : 200;
    if (changes <= 0) {
        std::fprintf(stderr, "usage: bench_tool_events [CHANGES]\n");
        return 2;
    }
    changes += changes % 2; // as many removals as placements: the field is empty for the next form
    zzemu::CardModel card;
    if (!zzbench::sampleCard("resident", card))
        return 1;
    zzemu::Emulator emulator;
    zzemu::PtyServer pty{emulator};
    if (!pty.start())
        return 1;
    bool within = true;
    for (const bool json : {true, false}) {
        const std::vector<double> ms = delays(emulator, pty.slavePath(), card, changes, json);
        if (ms.empty())
            return 1;
        const std::string form = json ? "sdtcard watch --json" : "sdtcard watch (text)";
        const double p95 = percentile(ms, 0.95);
        zzbench::figure((form + ": event after the library's, as read from its pipes, wake-up included (median of " +
                         std::to_string(changes) + ")")
                            .c_str(),
                        zzbench::median(ms), "ms");
        zzbench::figure((form + ": event after the library's, 95th percentile").c_str(), p95, "ms");
        within = within && p95 <= kBoundMs;
    }
    std::printf("events %s %.1f ms of the library's\n", within ? "within" : "later than", kBoundMs);
    return within ? 0 : 1;
}
