// Wall time of one card-module command (VYMF_Halt) against the emulator answering at once
// on a pty.
#include "bench_stats.h"
#include "emulator.h"
#include "pty_server.h"
#include "zuzarizez.h"

#include <cstdio>

int main()
{
    zzemu::Emulator emulator;
    zzemu::PtyServer server(emulator);
    if (!server.start())
        return 1;
    void* handle = SDT_OpenDevice2(nullptr, server.slavePath().c_str(), 115200);
    if (handle == nullptr)
        return 1;

    int failures = 0;
    const double median = zzbench::medianMs(200, [&] { failures += VYMF_Halt(handle) != ZZ_MF_OK; });
    std::printf("card-module command (VYMF_Halt) over pty: median %.3f ms of 200, %d failed\n", median, failures);

    SDT_CloseDevice(handle);
    return failures == 0 ? 0 : 1;
}
