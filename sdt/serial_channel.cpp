// SPDX-License-Identifier: Apache-2.0
#include "sdt/serial_channel.h"

#include "support/pd_linux.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kWriteBoundMs = 2000;
constexpr uint32_t kIdleWaitMs = 50;
// The line counts as quiet after this many byte times without a byte, and never sooner
// than kQuietFloorMs: USB-serial adapters hand bytes over in bursts some milliseconds apart,
// and a virtual reader on a busy host may wait its turn to send as long.
constexpr uint64_t kQuietBytes = 8;
constexpr uint64_t kQuietFloorMs = 50;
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
    // reply behind. Bytes waiting may have more behind them on the line: those go too, as
    // do those of a line that was still busy when the last wait for quiet gave up.
    if (stillBusy_ || port_->available() > 0)
        dropUntilQuiet(kSilenceLimitMs);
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

void SerialChannel::dropUntilQuiet(unsigned maxMs)
{
    const uint64_t byteNs = port_->byteTimeNs();
    const uint32_t quietMs = uint32_t(std::max(kQuietBytes * byteNs / 1000000u + 1, kQuietFloorMs));
    const size_t windowBytes = byteNs == 0 ? 0 : size_t(uint64_t(quietMs) * 1000000u / byteNs);
    const uint32_t start = GetTickCount();
    for (;;) {
        port_->discardInput();
        const uint32_t spent = GetTickCount() - start;
        // Out of time before a whole quiet window passed: the line may still be busy.
        const uint32_t wait = spent >= maxMs ? 0 : std::min(quietMs, maxMs - spent);
        if (wait == 0 || !port_->waitReadable(wait)) {
            stillBusy_ = wait < quietMs;
            return;
        }
        // Bytes are still coming: let a window's worth pile up rather than wake for each.
        port_->waitByteTimes(windowBytes, quietMs);
    }
}

int SerialChannel::close()
{
    port_.reset();
    return 0;
}
