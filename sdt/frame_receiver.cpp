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
    int frameLen = 0; // 0 until the header is in
    uint32_t firstByteAt = 0;
    uint32_t lastByteAt = GetTickCount();
    uint32_t deadline = 0;

    for (;;) {
        const int n = channel.readSome(chunk, (frameLen == 0 ? kReadAhead : frameLen) - got);
        const uint32_t now = GetTickCount();
        if (n == Channel::kLineLost)
            return {Receipt::LineLost, got}; // no reply can come any more
        if (n > 0) {
            if (got == 0) {
                firstByteAt = now;
                deadline = deadlineMs(channel, shape.headerBytes);
            }
            lastByteAt = now;
            if (n > size - got)
                return refused(channel, Receipt::TooLong, got); // never store past the area
            std::memcpy(buf + got, chunk, size_t(n));
            got += n;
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
            return {Receipt::Silent, got}; // the channel itself waited for data
        }
        if (got > 0 && now - firstByteAt >= deadline)
            return refused(channel, Receipt::Overdue, got);
        // Let the rest of the header, or of the frame, cross the line before reading again.
        if (n > 0)
            channel.settle((frameLen == 0 ? shape.headerBytes : frameLen) - got, kSettleMaxMs);
    }
}
