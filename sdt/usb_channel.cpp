// SPDX-License-Identifier: Apache-2.0
#include "sdt/usb_channel.h"

#include "support/pd_linux.h"

#include <new>

namespace {
constexpr unsigned kWriteTimeoutMs = 1000;
constexpr unsigned kReadTimeoutMs = 2000;
constexpr int kEmptyReadPauseMs = 50; // a failing device answers at once: don't spin on it
// How long a drain read waits before the line counts as quiet.
constexpr unsigned kQuietMs = 50;
} // namespace

UsbChannel* UsbChannel::open(_XUSBDevice* device)
{
    void* dev = XUSBDevAPI_OpenDevice(device, 0);
    if (dev == nullptr)
        return nullptr;
    // From here the channel owns the handle and its destructor closes it; without a channel, it
    // must be closed here.
    auto* channel = new (std::nothrow) UsbChannel(dev);
    if (channel == nullptr)
        XUSBDevAPI_CloseDevice(dev);
    return channel;
}

UsbChannel::~UsbChannel()
{
    close();
}

int UsbChannel::writeFrame(const uint8_t* data, int size)
{
    auto* bytes = const_cast<unsigned char*>(data); // the transfer only reads an OUT buffer
    int written = 0;
    // Only the byte count decides on a retry. A partial write, say 10 of 64 bytes, is returned as
    // it is, because sending the frame again would repeat those 10.
    XUSBDevAPI_TransferWrite(device_, bytes, size, &written, kWriteTimeoutMs);
    if (written < 1) {
        XUSBDevAPI_ResetPort(device_);
        written = 0;
        XUSBDevAPI_TransferWrite(device_, bytes, size, &written, kWriteTimeoutMs);
    }
    return written;
}

int UsbChannel::readSome(uint8_t* chunk, int /*wanted*/)
{
    int got = 0;
    // Asks for a full kChunkSize whatever the caller wanted, so chunk must have room for that
    // much.
    XUSBDevAPI_TransferRead(device_, chunk, kChunkSize, &got, kReadTimeoutMs);
    if (got <= 0) {
        Sleep(kEmptyReadPauseMs);
        return 0;
    }
    return got;
}

void UsbChannel::awaitReply(int /*shortestFrame*/, unsigned /*maxMs*/) {}

void UsbChannel::settle(int /*missing*/, unsigned /*maxMs*/) {}

void UsbChannel::dropUntilQuiet(unsigned maxMs)
{
    unsigned char drop[kChunkSize];
    const uint32_t start = GetTickCount();
    int got = 0;
    do {
        // Cleared each round, so a read that leaves the count alone ends the loop.
        got = 0;
        XUSBDevAPI_TransferRead(device_, drop, kChunkSize, &got, kQuietMs);
    } while (got > 0 && GetTickCount() - start < maxMs);
}

int UsbChannel::close()
{
    if (device_ == nullptr)
        return 0;
    const int r = XUSBDevAPI_CloseDevice(device_);
    // Makes a second close, such as the destructor's after an explicit one, return 0 without
    // touching the handle.
    device_ = nullptr;
    return r;
}
