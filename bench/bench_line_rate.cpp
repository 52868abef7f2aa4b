// SPDX-License-Identifier: Apache-2.0
// A full card read (search, selection, base message) against a reader that sends its replies
// at 115200 baud, as a real serial line does: wall time against the replies' wire time, and
// the calling thread's wakeups (voluntary context switches) and CPU time per read.
#include "pty_reader.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

constexpr int kReads = 20;
constexpr double kByteTimeMs = 10.0 * 1000.0 / 115200.0; // start bit, 8 data bits, stop bit

struct ThreadUsage {
    double cpuMs;
    long wakeups;
};

ThreadUsage threadUsage()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return {ts.tv_sec * 1e3 + ts.tv_nsec / 1e6, ru.ru_nvcsw};
}

} // namespace

int main(int argc, char** argv)
{
    zzbench::PtyReader reader;
    if (!reader.insertCard(argc > 1 ? argv[1] : "resident"))
        return 1;
    reader.server.setPaced(true);
    if (!reader.open())
        return 1;
    void* handle = reader.handle;

    int failures = 0;
    const uint64_t sent0 = reader.server.sentBytes();
    const ThreadUsage use0 = threadUsage();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kReads; ++i) {
        failures += zzbench::readCard(handle);
    }
    const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const ThreadUsage use1 = threadUsage();
    const double wireMs = double(reader.server.sentBytes() - sent0) * kByteTimeMs;

    std::printf("card read at 115200 baud, %d reads%s: %.1f ms wall, %.1f ms of reply bytes on the wire\n", kReads,
                failures ? ", with failures" : "", wallMs / kReads, wireMs / kReads);
    std::printf("figure | line-rate card read wall over wire time | %.4f | ratio\n", wallMs / wireMs);
    std::printf("figure | line-rate card read wakeups | %.1f | per read\n",
                double(use1.wakeups - use0.wakeups) / kReads);
    std::printf("figure | line-rate card read CPU | %.3f | ms per read\n", (use1.cpuMs - use0.cpuMs) / kReads);
    return failures ? 1 : 0;
}
