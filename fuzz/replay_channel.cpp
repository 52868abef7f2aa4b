// SPDX-License-Identifier: Apache-2.0
#include "fuzz/replay_channel.h"

#include "fuzz/virtual_clock.h"
#include "support/pd_linux.h"

#include <algorithm>
#include <cstring>

namespace {
// What the real channels spend when nothing comes: the serial port's idle wait, the USB
// read timeout and its pause, the serial write bound.
constexpr uint32_t kSerialIdleMs = 50;
constexpr uint32_t kUsbEmptyReadMs = 2000 + 50;
constexpr uint32_t kWriteBoundMs = 2000;
constexpr uint32_t kPauseOneIn = 8;
constexpr uint32_t kSerialByteNs = 86800; // 115200 baud
constexpr uint32_t kQuietMs = 50;
} // namespace

void ReplayChannel::load(const Script& script)
{
    script_ = script;
    pieces_ = XorShift(script.pieceSeed);
    taken_ = 0;
    written_.clear();
    writes_ = 0;
    reads_ = 0;
}

int ReplayChannel::writeFrame(const uint8_t* data, int size)
{
    ++writes_;
    int n = size;
    if (script_.write == WriteMode::Nothing)
        n = 0;
    else if (script_.write == WriteMode::Partial && size > 1)
        n = 1 + int(pieces_.next() % unsigned(size - 1));
    if (n < size)
        vclock::advance(kWriteBoundMs);
    written_.insert(written_.end(), data, data + std::max(n, 0));
    return n;
}

int ReplayChannel::readSome(uint8_t* chunk, int wanted)
{
    ++reads_;
    const bool serial = script_.kind == Kind::Serial;
    const uint32_t emptyMs = serial ? kSerialIdleMs : kUsbEmptyReadMs;
    if (replyLeft() == 0 || (script_.pauses && pieces_.next() % kPauseOneIn == 0)) {
        vclock::advance(emptyMs);
        return 0;
    }
    size_t n = std::min<size_t>({1 + pieces_.next() % script_.maxPiece, replyLeft(), size_t(kChunkSize)});
    if (serial) {
        if (wanted <= 0)
            return 0; // bytes are waiting but the frame wants none: the port reads nothing
        n = std::min(n, size_t(wanted));
    }
    std::memcpy(chunk, script_.reply + taken_, n);
    taken_ += n;
    return int(n);
}

void ReplayChannel::settle(int missing, unsigned maxMs)
{
    // A serial line waits out the missing bytes' wire time (at 115200 baud about 11 bytes a
    // millisecond); when the script has nothing more, that time passes on the virtual clock.
    if (script_.kind == Kind::Serial && replyLeft() == 0)
        vclock::advance(std::min(maxMs, unsigned(std::max(missing, 0)) / 11 + 1));
}

uint32_t ReplayChannel::byteTimeNs() const
{
    return script_.kind == Kind::Serial ? kSerialByteNs : 0;
}

// The rest of the script goes, up to the first pause, which the line takes for quiet.
void ReplayChannel::dropUntilQuiet(unsigned maxMs)
{
    const uint32_t start = GetTickCount();
    while (replyLeft() > 0 && GetTickCount() - start < maxMs) {
        if (script_.pauses && pieces_.next() % kPauseOneIn == 0)
            break;
        taken_ += std::min<size_t>(1 + pieces_.next() % script_.maxPiece, replyLeft());
    }
    vclock::advance(kQuietMs);
}
