// SPDX-License-Identifier: Apache-2.0
#include "sdt/frame_receiver.h"

#include "support/pd_linux.h"

#include <cstring>

namespace {

// Until the header is in, a read takes at most this many bytes.
constexpr int kReadAhead = 512;
constexpr uint64_t kWireMargin = 2;
// A settle sleeps no longer than this, so that a reader that stops in mid-reply is noticed
// soon after the silence limit: bytes that came during a settle restart the silence.
constexpr unsigned kSettleMaxMs = 250;

uint32_t deadlineMs(const Channel& channel, int frameBytes)
{
    const uint64_t wireMs = uint64_t(frameBytes) * channel.byteTimeNs() / 1000000u;
    return uint32_t(kWireMargin * wireMs) + Channel::kSilenceLimitMs;
}

Received refused(Channel& channel, Receipt receipt, int got)
{
    channel.dropUntilQuiet(Channel::kSilenceLimitMs);
    return {receipt, got};
}

} // namespace

Received receiveFrame(Channel& channel, const FrameShape& shape, unsigned char* buf, int size)
{
    unsigned char chunk[Channel::kChunkSize];
    int got = 0;
    int noise = 0;    // bytes skipped before the frame's start byte
    int frameLen = 0; // 0 until the header is in
    const uint32_t start = GetTickCount();
    uint32_t firstByteAt = 0;
    uint32_t lastByteAt = start;
    uint32_t deadline = 0;

    channel.awaitReply(shape.shortestFrame, kSettleMaxMs);
    for (bool firstRead = true;; firstRead = false) {
        const int asked = (frameLen == 0 ? kReadAhead : frameLen) - got;
        const int n = channel.readSome(chunk, asked);
        const uint32_t now = GetTickCount();
        // What the first read finds may have come at any time during the wait before it: the
        // reply's deadline counts from the wait's start, never later than from the first byte.
        const uint32_t arrived = firstRead ? start : now;
        if (n == Channel::kLineLost)
            return {Receipt::LineLost, got}; // no reply can come any more
        if (n > 0) {
            lastByteAt = now;
            int from = 0;
            if (got == 0) {
                while (from < n && chunk[from] != shape.startByte)
                    ++from;
                noise += from;
                if (noise > FRAME_MAX_NOISE_BYTES)
                    return refused(channel, Receipt::Malformed, got);
                if (from < n) {
                    firstByteAt = arrived;
                    deadline = deadlineMs(channel, shape.headerBytes);
                }
            }
            const int fresh = n - from;
            if (fresh > size - got)
                return refused(channel, Receipt::TooLong, got); // never store past the area
            std::memcpy(buf + got, chunk + from, size_t(fresh));
            got += fresh;
            if (frameLen == 0 && got >= shape.headerBytes) {
                frameLen = shape.frameLength(buf);
                if (frameLen == FrameShape::kNotAFrame)
                    return refused(channel, Receipt::Malformed, got);
                if (frameLen > size)
                    return refused(channel, Receipt::TooLong, got);
                deadline = deadlineMs(channel, frameLen);
            }
            if (frameLen != 0 && got >= frameLen)
                return {Receipt::Whole, got};
        } else if (now - lastByteAt >= Channel::kSilenceLimitMs) {
            // Bytes that were no frame at all are a malformed reply, not a silent reader.
            return {got == 0 && noise > 0 ? Receipt::Malformed : Receipt::Silent, got};
        }
        if (got > 0 && now - firstByteAt >= deadline)
            return refused(channel, Receipt::Overdue, got);
        // Let the rest of the header, or of the frame, cross the line before reading again;
        // a read that took all it asked for may have left more in the port, read at once.
        if (n > 0 && n < asked)
            channel.settle((frameLen == 0 ? shape.shortestFrame : frameLen) - got, kSettleMaxMs);
    }
}
