// Wall time of one SDT exchange against the emulator answering at once on a pty, and the
// CPU time the calling thread spends while a silent reader times out.
#include "bench_stats.h"
#include "emulator.h"
#include "pty_server.h"
#include "sdt/commhelper.h"
#include "zuzarizez.h"

#include <cstdio>
#include <ctime>

namespace {
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
} // namespace

int main()
{
    zzemu::Emulator emulator;
    zzemu::PtyServer server(emulator);
    if (!server.start())
        return 1;
    void* handle = SDT_OpenDevice2(nullptr, server.slavePath().c_str(), 115200);
    if (handle == nullptr)
        return 1;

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

    emulator.faults().push(zzemu::FaultKind::Silence);
    const double cpu0 = threadCpuMs();
    const double wall = zzbench::medianMs(1, [&] { exchange(); });
    std::printf("silent reader: %.0f ms wall, %.2f ms CPU in the calling thread\n", wall, threadCpuMs() - cpu0);

    SDT_CloseDevice(handle);
    return 0;
}
