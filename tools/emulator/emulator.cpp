// SPDX-License-Identifier: Apache-2.0
#include "emulator.h"

#include "icc_commands.h"

#include <algorithm>
#include <cstring>

namespace zzemu {

// Turns the host's byte stream into frames and each frame into the reader's reply. feed() appends
// the bytes to pending_, takeFrame() looks for a complete frame at its front, and the frame's kind
// decides whether answerSdt() or answerIcFrame() replies. Each frame is recorded with its checksum
// result before it is answered. The private methods take no lock themselves and count on feed()
// holding mutex_.
Emulator::Emulator() : lastInput_(std::chrono::steady_clock::now()) {}

std::vector<RecordedFrame> Emulator::frames() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

void Emulator::clearFrames()
{
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
}

bool Emulator::takeFrame(FrameKind& kind, size_t& frameLen)
{
    for (;;) {
        // Resynchronise on the start byte.
        auto start = std::find(pending_.begin(), pending_.end(), uint8_t(0xAA));
        // Without a start byte, start is end() and the whole buffer goes.
        pending_.erase(pending_.begin(), start);
        if (pending_.size() < 2)
            return false;
        if (pending_[1] == 0xAA) {
            // Compares only the bytes that have arrived, so a wrong preamble is rejected early
            // while a partial one can wait for the rest.
            size_t have = std::min<size_t>(pending_.size(), 5);
            if (std::memcmp(pending_.data(), kSdtPreamble, have) != 0) {
                // Drops one byte, not the whole run, since the next 0xAA may begin the real
                // preamble.
                pending_.erase(pending_.begin());
                continue;
            }
            if (pending_.size() < 7)
                return false;
            kind = FrameKind::Sdt;
            // The length, high byte first, counts what follows it; 7 adds the preamble and the
            // length field. Length bytes 00 03 make a frame of 10 bytes.
            frameLen = size_t(pending_[5] << 8 | pending_[6]) + 7;
        } else if (pending_[1] == 0x00) {
            if (pending_.size() < 3)
                return false;
            kind = FrameKind::IcModule;
            frameLen = size_t(pending_[2]) + 5;
        } else {
            pending_.erase(pending_.begin());
            continue;
        }
        return pending_.size() >= frameLen;
    }
}

std::vector<OutChunk> Emulator::feed(const uint8_t* data, size_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    if (now - lastInput_ > std::chrono::milliseconds(kStaleInputMs))
        pending_.clear();
    lastInput_ = now;
    pending_.insert(pending_.end(), data, data + n);

    std::vector<OutChunk> out;
    FrameKind kind;
    size_t len = 0;
    while (takeFrame(kind, len)) {
        std::vector<uint8_t> frame(pending_.begin(), pending_.begin() + len);
        pending_.erase(pending_.begin(), pending_.begin() + len);
        bool ok = false;
        if (kind == FrameKind::Sdt) {
            // The checksum covers the length field up to the last data byte: in a 10-byte frame,
            // bytes 5 to 8. The size test comes first so that shorter frames count as bad.
            ok = frame.size() >= 10 && sdtChecksum(frame.data() + 5, frame.size() - 6) == frame.back();
            frames_.push_back({kind, frame, ok});
            auto chunks = answerSdt(frame, ok);
            out.insert(out.end(), chunks.begin(), chunks.end());
        } else {
            uint8_t bcc = 0;
            // Covers byte 1 up to the one before the check byte, leaving out the start byte, the
            // check byte and the closing 0xBB.
            for (size_t i = 1; i + 2 < frame.size(); ++i)
                bcc ^= frame[i];
            ok = frame[frame.size() - 2] == bcc && frame.back() == 0xBB;
            frames_.push_back({kind, frame, ok});
            auto chunks = answerIcFrame(reader_.icc, frame, ok, faults_);
            out.insert(out.end(), chunks.begin(), chunks.end());
        }
    }
    return out;
}

std::vector<OutChunk> Emulator::answerSdt(const std::vector<uint8_t>& frame, bool checksumOk)
{
    SdtReply reply;
    if (!checksumOk) {
        // A reader never acts on a corrupted command.
        reply.sw3 = kSwChecksumError;
    } else if (frame.size() < 10) {
        reply.sw3 = kSwLengthError;
    } else {
        std::vector<uint8_t> data(frame.begin() + 9, frame.end() - 1);
        reply = sdt_.answer(reader_, frame[7], frame[8], data);
    }
    // Drawn after the command has run, so a fault changes the reply but not what the command did.
    Fault f = faults_.next();
    // A card that the SAM finds and selects but cannot read: only the block reads fail.
    const bool cardRead = checksumOk && frame.size() >= 10 && frame[7] == kCmdCardRead;
    // The status faults replace the reply before it is built, so its length and checksum still
    // fit; applyFault() then passes the bytes on unchanged.
    if (f.kind == FaultKind::FailStatus || (f.kind == FaultKind::ReadFails && cardRead))
        reply = SdtReply{f.status, {}};
    std::vector<uint8_t> bytes = buildSdtReply(reply);
    return applyFault(f, bytes, bytes.size() - 1, 5);
}

} // namespace zzemu
