// SPDX-License-Identifier: Apache-2.0
#include "sdt/serial_channel.h"

#include "support/pd_linux.h"

#include <algorithm>

namespace {
constexpr uint32_t kWriteBoundMs = 2000;
constexpr uint32_t kWriteCallMs = 1000; // one write call's budget, within the bound
constexpr uint32_t kIdleWaitMs = 50;
// The line counts as quiet after this many byte times without a byte, and never sooner
// than kQuietFloorMs: USB-serial adapters hand bytes over in bursts some milliseconds apart,
// and a virtual reader on a busy host may wait its turn to send as long.
constexpr uint64_t kQuietBytes = 8;
constexpr uint64_t kQuietFloorMs = 50;
} // namespace

// Reads take what the port holds and never wait: the exchange knows how many bytes it
// expects and does the waiting itself, in as few wakeups as the line allows.
SerialChannel::SerialChannel(const char* port, int baud)
    : port_(new serial::Serial(port, uint32_t(baud), serial::Timeout(serial::Timeout::max(), 0, 0, kWriteCallMs, 0),
                               serial::eightbits, serial::parity_none, serial::stopbits_one, serial::flowcontrol_none))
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
    commandAcross_ = std::chrono::steady_clock::now() + std::chrono::nanoseconds(uint64_t(written) * byteTimeNs());
    return written;
}

// Every read takes what the port holds up to `wanted` in one system call: how much there was
// shows in what came, with no separate question for the count.
int SerialChannel::readSome(uint8_t* chunk, int wanted)
{
    const size_t ask = std::min(size_t(std::max(wanted, 0)), size_t(kChunkSize));
    if (ask == 0)
        return 0;
    size_t got = port_->read(chunk, ask);
    // Nothing there: wake as soon as the reader starts answering instead of sleeping a fixed time.
    if (got == 0 && port_->waitReadable(kIdleWaitMs))
        got = port_->read(chunk, ask);
    if (got == 0)
        return port_->lineLost() ? kLineLost : 0;
    replyBytes_ += int(got);
    return int(got);
}

// A reply cannot start before its command has crossed the line: at line rate a search's
// answer is in one timed sleep after the write. Waking at its first byte instead would cost
// a second wakeup for the rest of it.
void SerialChannel::awaitReply(int shortestFrame, unsigned maxMs)
{
    replyShortest_ = shortestFrame;
    replyBytes_ = 0;
    if (!atLineRate_)
        return;
    const auto now = std::chrono::steady_clock::now();
    const uint64_t byteNs = port_->byteTimeNs();
    const uint64_t commandNs =
        commandAcross_ > now
            ? uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(commandAcross_ - now).count())
            : 0;
    const uint64_t commandBytes = byteNs == 0 ? 0 : (commandNs + byteNs - 1) / byteNs;
    port_->waitByteTimes(size_t(commandBytes + uint64_t(std::max(shortestFrame, 0))), maxMs);
}

// One timed sleep for all the missing bytes: waking for the last of them as it lands would
// cost a second wakeup, for the timer's slack at most.
void SerialChannel::settle(int missing, unsigned maxMs)
{
    if (missing <= 0)
        return;
    if (replyBytes_ < replyShortest_)
        atLineRate_ = true;
    port_->waitByteTimes(size_t(missing), maxMs);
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
