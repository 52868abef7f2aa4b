// SPDX-License-Identifier: Apache-2.0
// Wall time of one SDT exchange against the emulator answering at once on a pty, and the
// CPU time the calling thread spends while a silent reader times out.
#include "bench_stats.h"
#include "figure.h"
#include "pty_reader.h"
#include "sdt/commhelper.h"
#include "thread_usage.h"

#include <cstdio>

int main()
{
    zzbench::PtyReader reader;
    if (!reader.open())
        return 1;
    void* handle = reader.handle;

    auto exchange = [&] {
        _SDTSendData send;
        send.cmd = 0x11;
        send.para = 0xFF;
        _SDTRecvData recv;
        return CCommHelper::SDT_SendCommand(handle, &send, &recv, 0);
    };
    const double median = zzbench::medianMs(200, [&] {
        if (exchange() != 0)
            std::fprintf(stderr, "exchange failed\n");
    });
    std::printf("sdt exchange over pty: median %.3f ms of 200\n", median);
    zzbench::figure("sdt exchange over pty (median of 200)", median, "ms");

    reader.emulator.pushFault(zzemu::FaultKind::Silence);
    const double cpu0 = zzbench::threadUsage().cpuMs;
    const double wall = zzbench::medianMs(1, [&] { exchange(); });
    const double cpu = zzbench::threadUsage().cpuMs - cpu0;
    std::printf("silent reader: %.0f ms wall, %.2f ms CPU in the calling thread\n", wall, cpu);
    zzbench::figure("silent reader over pty, wall time", wall, "ms");
    zzbench::figure("silent reader over pty, CPU of the calling thread", cpu, "ms");
    return 0;
}
