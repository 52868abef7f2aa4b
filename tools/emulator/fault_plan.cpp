// SPDX-License-Identifier: Apache-2.0
#include "fault_plan.h"

#include <algorithm>

namespace zzemu {

// Picks the fault for a reply and carries it out on the finished frame. next() hands out queued
// faults once each, in order, and falls back to permanent_ when the queue is empty. applyFault()
// first alters the bytes, then splits them into chunks with pauses; kinds without a step of their
// own pass through as one chunk.
Fault FaultPlan::next()
{
    if (!queue_.empty()) {
        Fault f = queue_.front();
        queue_.pop_front();
        return f;
    }
    return permanent_;
}

std::vector<OutChunk> applyFault(const Fault& f, std::vector<uint8_t> frame, size_t checksumAt, int lengthAt)
{
    std::vector<OutChunk> out;
    switch (f.kind) {
    case FaultKind::Silence:
        return out;
    case FaultKind::BadPreamble:
        frame[0] = 0x00;
        break;
    case FaultKind::BadChecksum:
        // Inverting all bits gives a wrong value whatever the right one was.
        frame[checksumAt] ^= 0xFF;
        break;
    case FaultKind::DeclaredLonger:
        if (lengthAt >= 0) {
            // Only the length field changes, not the checksum or the data: 00 04 with a count of 8
            // becomes 00 0C.
            unsigned len = (frame[lengthAt] << 8 | frame[lengthAt + 1]) + unsigned(f.count);
            frame[lengthAt] = uint8_t(len >> 8);
            frame[lengthAt + 1] = uint8_t(len);
        }
        break;
    case FaultKind::DeclaredShorter:
        if (lengthAt >= 0) {
            frame[lengthAt] = uint8_t(f.count >> 8);
            frame[lengthAt + 1] = uint8_t(f.count);
            frame.resize(std::min(frame.size(), size_t(lengthAt) + 2 + f.count));
        }
        break;
    case FaultKind::OversizeLength:
        if (lengthAt >= 0) {
            frame[lengthAt] = 0xFF;
            frame[lengthAt + 1] = 0xF0;
            // Far fewer bytes follow than announced: with lengthAt 5 and a count of 8 the frame
            // ends up 15 bytes long, cut or filled with 0x55.
            frame.resize(size_t(lengthAt) + 2 + f.count, 0x55);
        }
        break;
    case FaultKind::CutShort:
        frame.resize(std::min(frame.size(), f.count));
        break;
    case FaultKind::Replaced:
        frame = f.extra;
        break;
    default:
        break;
    }

    if (f.kind == FaultKind::ByteByByte) {
        for (size_t i = 0; i < frame.size(); ++i)
            out.push_back(OutChunk{i == 0 ? 0u : f.pauseMs, {frame[i]}});
        return out;
    }
    if (f.kind == FaultKind::InParts && f.parts > 1) {
        // Rounds up so that no more than f.parts pieces result: 10 bytes in 4 parts go as 3, 3, 3
        // and 1. Short frames may give fewer, as 5 bytes in 4 parts go as 2, 2 and 1.
        size_t step = (frame.size() + f.parts - 1) / f.parts;
        for (size_t at = 0; at < frame.size(); at += step) {
            size_t end = std::min(frame.size(), at + step);
            out.push_back(
                OutChunk{at == 0 ? 0u : f.pauseMs, std::vector<uint8_t>(frame.begin() + at, frame.begin() + end)});
        }
        return out;
    }
    if (f.kind == FaultKind::TrailingBytes)
        frame.insert(frame.end(), f.extra.begin(), f.extra.end());
    out.push_back(OutChunk{0, std::move(frame)});
    return out;
}

} // namespace zzemu
