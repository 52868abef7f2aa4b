// SPDX-License-Identifier: Apache-2.0
// A reader channel over a USB bulk device (XUSBDevAPI_ handle, openMode 0).
#pragma once

#include "sdt/channel.h"
#include "zuzarizez.h"

class UsbChannel : public Channel {
public:
    // Opens the USB reader the record describes; null when it cannot be opened.
    static UsbChannel* open(_XUSBDevice* device);
    ~UsbChannel() override;

    // One bulk write (1000 ms); when nothing moved, one port reset and one more write.
    int writeFrame(const uint8_t* data, int size) override;
    // One bulk read of up to kChunkSize bytes (2000 ms), whatever the frame still lacks.
    int readSome(uint8_t* chunk, int wanted) override;
    // Reads wait on their own.
    void awaitReply(int shortestFrame, unsigned maxMs) override;
    void settle(int missing, unsigned maxMs) override;
    uint32_t byteTimeNs() const override { return 0; }
    // Short transfers until one brings nothing.
    void dropUntilQuiet(unsigned maxMs) override;
    int close() override;

private:
    explicit UsbChannel(void* device) : device_(device) {}
    void* device_;
};
