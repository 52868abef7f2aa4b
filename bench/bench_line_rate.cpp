// SPDX-License-Identifier: Apache-2.0
// A full card read (search, selection, base message) against a reader that sends its replies
// at the line's baud rate, as a real serial line does, at 115200 and at 9600 baud: wall time
// against the replies' wire time, and the calling thread's wakeups (voluntary context
// switches) and CPU time per read.
#include "pty_reader.h"
#include "thread_usage.h"

#include <chrono>
#include <cstdio>

namespace {

// The figures of `reads` card reads at `baud`; false when the reader could not be set up.
bool measure(const char* card, int baud, int reads, int& failures)
{
    zzbench::PtyReader reader;
    if (!reader.insertCard(card))
        return false;
    reader.server.setPaced(true);
    if (!reader.open(baud))
        return false;
    const double byteTimeMs = 10.0 * 1000.0 / baud; // start bit, 8 data bits, stop bit

    const uint64_t sent0 = reader.server.sentBytes();
    const zzbench::ThreadUsage use0 = zzbench::threadUsage();
    const auto t0 = std::chrono::steady_clock::now();
    int failed = 0;
    for (int i = 0; i < reads; ++i)
        failed += zzbench::readCard(reader.handle);
    const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const zzbench::ThreadUsage use1 = zzbench::threadUsage();
    const double wireMs = double(reader.server.sentBytes() - sent0) * byteTimeMs;
    failures += failed;

    std::printf("card read at %d baud, %d reads%s: %.1f ms wall, %.1f ms of reply bytes on the wire\n", baud, reads,
                failed ? ", with failures" : "", wallMs / reads, wireMs / reads);
    std::printf("figure | line-rate card read at %d baud, wall over wire time | %.4f | ratio\n", baud, wallMs / wireMs);
    std::printf("figure | line-rate card read at %d baud, wakeups | %.1f | per read\n", baud,
                double(use1.wakeups - use0.wakeups) / reads);
    std::printf("figure | line-rate card read at %d baud, CPU | %.3f | ms per read\n", baud,
                (use1.cpuMs - use0.cpuMs) / reads);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const char* card = argc > 1 ? argv[1] : "resident";
    int failures = 0;
    // A read takes about 0.11 s at 115200 baud and 1.4 s at 9600.
    if (!measure(card, 115200, 20, failures) || !measure(card, 9600, 5, failures))
        return 1;
    return failures ? 1 : 0;
}
