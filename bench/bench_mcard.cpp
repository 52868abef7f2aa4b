// SPDX-License-Identifier: Apache-2.0
// Wall time of one card-module command (VYMF_Halt) against the emulator answering at once
// on a pty.
#include "bench_stats.h"
#include "figure.h"
#include "pty_reader.h"

#include <cstdio>

int main()
{
    zzbench::PtyReader reader;
    if (!reader.open())
        return 1;
    void* handle = reader.handle;

    int failures = 0;
    const double median = zzbench::medianMs(200, [&] { failures += VYMF_Halt(handle) != ZZ_MF_OK; });
    std::printf("card-module command (VYMF_Halt) over pty: median %.3f ms of 200, %d failed\n", median, failures);
    zzbench::figure("card-module command VYMF_Halt over pty (median of 200)", median, "ms");
    return failures == 0 ? 0 : 1;
}
