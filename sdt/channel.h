// SPDX-License-Identifier: Apache-2.0
// The byte channel a reader handle owns, chosen once at open: a serial port or a USB
// bulk device behind the same few calls, so the exchange never asks which it has. Both
// wire protocols (SDT frames and the card module's) collect their replies through it.
#pragma once

#include <cstddef>
#include <cstdint>

class Channel {
public:
    virtual ~Channel() = default;
    // A reader that sends nothing for this long has stopped sending.
    static constexpr unsigned kSilenceLimitMs = 1000;

    // The exchange's write step: sends up to size bytes within the channel's own bounds;
    // returns the number of bytes that went out (0 when none). A serial port first throws
    // away whatever the reader sent that nobody read; when there was some (or the last wait
    // for quiet ran out), it waits for the line to go quiet (at most the silence limit) and
    // throws away what came meanwhile. A clean line costs nothing.
    virtual int writeFrame(const uint8_t* data, int size) = 0;
    // One receive step into `chunk` (kChunkSize bytes); returns the number of bytes stored.
    // `wanted` is what the frame still lacks: a serial port reads no more than that (bytes
    // after the frame stay in the port), a USB transfer takes whatever the device delivers.
    // A step that stores fewer than `wanted` bytes took all the port held. When nothing is
    // waiting it waits a short while for data (0 when none came); kLineLost when the line
    // has hung up or failed and will never deliver another byte.
    static constexpr int kChunkSize = 8192;
    static constexpr int kLineLost = -1;
    virtual int readSome(uint8_t* chunk, int wanted) = 0;
    // Before a reply's first read. A serial line whose reader has been seen answering at its
    // rate sleeps once for what is left of the command's wire time and the shortest reply's
    // (`shortestFrame` bytes), at most maxMs, so that a short reply is read whole at once;
    // one whose reader answers faster than its line (a virtual one) leaves the wait to
    // readSome, which wakes at the first byte. Returns at once where reads wait themselves.
    virtual void awaitReply(int shortestFrame, unsigned maxMs) = 0;
    // After a step that took all the port held: sleeps about as long as the line takes to
    // carry `missing` more bytes, at most maxMs, so that the next read takes them in one go.
    // Returns at once where reads wait themselves.
    virtual void settle(int missing, unsigned maxMs) = 0;
    // Time one byte takes on the line, in nanoseconds; 0 where the channel has no line
    // rate of its own (USB moves a reply in a transfer or two).
    virtual uint32_t byteTimeNs() const = 0;
    // Throws away what arrives until the reader has sent nothing for a short while (a few
    // byte times), or for at most maxMs: the rest of a reply that was refused.
    virtual void dropUntilQuiet(unsigned maxMs) = 0;
    // Releases the device; returns the close result reported to the caller.
    virtual int close() = 0;
};
