// SPDX-License-Identifier: Apache-2.0
#include "sdt/serial_channel.h"

#include "support/pd_linux.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kWriteBoundMs = 2000;
constexpr uint32_t kIdleWaitMs = 50;
} // namespace

SerialChannel::SerialChannel(const char* port, int baud)
    : port_(new serial::Serial(port, uint32_t(baud), serial::Timeout::simpleTimeout(1000), serial::eightbits,
                               serial::parity_none, serial::stopbits_one, serial::flowcontrol_none))
{
}

int SerialChannel::writeFrame(const uint8_t* data, int size)
{
    // Whatever is still waiting is the rest of an earlier, spoiled or late reply; left in
    // the port it would be taken for this command's reply, and every later one would be a
    // reply behind.
    port_->discardInput();
    int written = 0;
    const uint32_t start = GetTickCount();
    while (GetTickCount() - start < kWriteBoundMs && written < size) {
        size_t n = port_->write(data + written, size_t(size - written));
        if (n > 0)
            written += int(n);
        else if (port_->lineLost())
            break; // a dead line takes nothing, however long we try
        else
            Sleep(1); // the port refused outright; don't spin on it
    }
    return written;
}

int SerialChannel::readSome(uint8_t* chunk, int wanted)
{
    size_t avail = port_->available();
    if (avail == 0) {
        // Wake as soon as the reader starts answering instead of sleeping a fixed time.
        if (port_->waitReadable(kIdleWaitMs))
            avail = port_->available();
        if (avail == 0)
            return port_->lineLost() ? kLineLost : 0;
    }
    const size_t n = std::min({avail, size_t(std::max(wanted, 0)), size_t(kChunkSize)});
    if (n == 0)
        return 0;
    std::string got = port_->read(n);
    std::memcpy(chunk, got.data(), got.size());
    return int(got.size());
}

// Only bytes not yet in the port are waited for, and the last of them is left to readSome's
// wait, which wakes the moment it lands; a timer would wake late by its slack.
void SerialChannel::settle(int missing, unsigned maxMs)
{
    const long onTheLine = long(missing) - long(port_->available());
    if (onTheLine > 1)
        port_->waitByteTimes(onTheLine - 1, maxMs);
}

int SerialChannel::close()
{
    port_.reset();
    return 0;
}
