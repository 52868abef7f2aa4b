// SPDX-License-Identifier: Apache-2.0
// Faults the emulator applies to its next replies, one fault per reply, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace zzemu {

enum class FaultKind {
    None,
    Silence,         // no reply at all
    BadPreamble,     // first byte of the reply is 00 instead of AA
    BadChecksum,     // checksum byte inverted
    ByteByByte,      // every byte sent on its own, pauseMs apart
    InParts,         // the reply in `parts` pieces, pauseMs apart
    TrailingBytes,   // `extra` bytes sent right after the frame
    DeclaredLonger,  // length field declares `count` more bytes than are sent
    DeclaredShorter, // length field declares `count` bytes, and only those are sent
    OversizeLength,  // length field declares a frame far over 8192 bytes; `count` body bytes follow
    FailStatus,      // answer with status `status` and no data instead of the real answer
    ReadFails,       // as FailStatus, but only the card reads (command 0x30); the rest answers as usual
    CutShort,        // only the first `count` bytes of the reply are sent
    Replaced,        // `extra` is sent in place of the reply, as it stands
};

struct Fault {
    Fault(FaultKind k = FaultKind::None) : kind(k) {}
    FaultKind kind;
    unsigned pauseMs = 5;
    size_t parts = 3;
    size_t count = 0;
    uint8_t status = 0;
    std::vector<uint8_t> extra;
};

// A bytes-with-pause piece of what the emulator sends; the pause comes first.
struct OutChunk {
    unsigned delayMs = 0;
    std::vector<uint8_t> bytes;
};

class FaultPlan {
public:
    void push(const Fault& f) { queue_.push_back(f); }
    void push(FaultKind kind)
    {
        Fault f;
        f.kind = kind;
        queue_.push_back(f);
    }
    // Applies `f` to all replies until cleared.
    void setPermanent(const Fault& f) { permanent_ = f; }
    void clear()
    {
        queue_.clear();
        permanent_ = Fault{};
    }
    Fault next();

private:
    std::deque<Fault> queue_;
    Fault permanent_;
};

// Turns one well-formed reply frame into the chunks the faulty wire delivers.
// `checksumAt` is the index of the frame's checksum byte; `lengthAt` that of its length field
// (big-endian 16 bit for SDT, -1 when the frame has none the fault could change).
std::vector<OutChunk> applyFault(const Fault& f, std::vector<uint8_t> frame, size_t checksumAt, int lengthAt);

} // namespace zzemu
