// SPDX-License-Identifier: Apache-2.0
// A reader channel that plays a scripted reply back in random pieces, on the virtual clock:
// serial-like (reads stop where the exchange asks, bytes after the frame stay in the port)
// or USB-like (each transfer delivers a whole piece, whatever was asked).
#pragma once

#include "fuzz/fuzz_input.h"
#include "sdt/channel.h"

#include <vector>

class ReplayChannel : public Channel {
public:
    enum class Kind { Serial, Usb };
    enum class WriteMode { Whole, Partial, Nothing };

    struct Script {
        Kind kind = Kind::Serial;
        WriteMode write = WriteMode::Whole;
        uint32_t pieceSeed = 0;
        unsigned maxPiece = 1; // 1..kChunkSize
        bool pauses = false;   // now and then a read finds nothing
        const uint8_t* reply = nullptr;
        size_t replySize = 0;
    };
    void load(const Script& script);

    int writeFrame(const uint8_t* data, int size) override;
    int readSome(uint8_t* chunk, int wanted) override;
    void awaitReply(int /*shortestFrame*/, unsigned /*maxMs*/) override {}
    void settle(int missing, unsigned maxMs) override;
    uint32_t byteTimeNs() const override;
    void dropUntilQuiet(unsigned maxMs) override;
    int close() override { return 0; }

    // What the code under test did with the channel.
    const std::vector<uint8_t>& written() const { return written_; }
    int writes() const { return writes_; }
    int reads() const { return reads_; }
    size_t replyLeft() const { return script_.replySize - taken_; }

private:
    Script script_;
    XorShift pieces_{1};
    size_t taken_ = 0;
    std::vector<uint8_t> written_;
    int writes_ = 0;
    int reads_ = 0;
};
