// SPDX-License-Identifier: Apache-2.0
// Wall time of one SDT exchange over the emulated USB reader, against the bare bulk
// write-and-read round trip of the same frame (the emulator's own transfer time).
// umockdev spins while a transfer is pending, so only wall time is meaningful here.
#include "bench_stats.h"
#include "figure.h"
#include "sdt/commhelper.h"
#include "usb_devices.h"
#include "usb_preload.h"
#include "zuzarizez.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/prctl.h>

int main(int, char** argv)
{
    zzbench::ensureUsbPreload(argv);
    prctl(PR_SET_TIMERSLACK, 1);
    if (!zzemu::usb::preloadActive()) {
        std::fprintf(stderr, "umockdev preload not active\n");
        return 1;
    }
    zzemu::Emulator emulator;
    zzemu::usb::UsbReader reader(emulator, 1, 2, std::string("BENCH1"));
    _XUSBDevice rec{};
    rec.vid = 0x0400;
    rec.pid = 0xC35A;
    std::strcpy(rec.serialNumber, "BENCH1");

    _SDTSendData send;
    send.cmd = 0x11;
    send.para = 0xFF;
    unsigned char frame[256];
    const int frameLen = send.GetPacketLen();
    send.Packet(frame);

    void* dev = XUSBDevAPI_OpenDevice(&rec, 0);
    if (dev == nullptr)
        return 1;
    unsigned char reply[8192];
    const double bare = zzbench::medianMs(200, [&] {
        int moved = 0;
        XUSBDevAPI_TransferWrite(dev, frame, frameLen, &moved, 1000);
        XUSBDevAPI_TransferRead(dev, reply, sizeof reply, &moved, 2000);
        if (moved < 10)
            std::fprintf(stderr, "bare round trip failed\n");
    });
    XUSBDevAPI_CloseDevice(dev);

    void* handle = SDT_OpenDevice(&rec);
    if (handle == nullptr)
        return 1;
    const double exchange = zzbench::medianMs(200, [&] {
        _SDTRecvData recv;
        if (CCommHelper::SDT_SendCommand(handle, &send, &recv, 0) != 0)
            std::fprintf(stderr, "exchange failed\n");
    });
    SDT_CloseDevice(handle);

    std::printf("bulk write+read round trip over emulated USB: median %.3f ms of 200\n", bare);
    std::printf("sdt exchange over emulated USB: median %.3f ms of 200 (%.3f ms above the round trip)\n", exchange,
                exchange - bare);
    zzbench::figure("bulk write and read round trip over emulated USB (median of 200)", bare, "ms");
    zzbench::figure("sdt exchange over emulated USB (median of 200)", exchange, "ms");
    return 0;
}
