// SPDX-License-Identifier: Apache-2.0
// Wall time of a full card read (search, selection, base message) against the emulator
// answering at once on a pty.
#include "bench_stats.h"
#include "figure.h"
#include "pty_reader.h"

#include <cstdio>

int main(int argc, char** argv)
{
    zzbench::PtyReader reader;
    if (!reader.insertCard(argc > 1 ? argv[1] : "resident"))
        return 1;
    if (!reader.open())
        return 1;
    void* handle = reader.handle;

    int failures = 0;
    const double median = zzbench::medianMs(100, [&] { failures += zzbench::readCard(handle); });
    std::printf("card read (find, select, base message) over pty: median %.3f ms of 100%s\n", median,
                failures ? ", with failures" : "");
    zzbench::figure("card read over pty, reader answering at once (median of 100)", median, "ms");
    return failures ? 1 : 0;
}
