// SPDX-License-Identifier: Apache-2.0
// One virtual reader behind a byte stream: feed it what the host writes, get back what
// the reader sends. Transports (pty, USB) move the bytes; this class is the reader.
#pragma once

#include "fault_plan.h"
#include "sdt_commands.h"
#include "virtual_reader.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zzemu {

enum class FrameKind { Sdt, IcModule };

struct RecordedFrame {
    FrameKind kind;
    std::vector<uint8_t> bytes; // the whole frame as received
    bool checksumOk;
};

class Emulator {
public:
    Emulator();

    // Bytes written by the host. Returns what the reader sends back, in order; an empty
    // result means silence. Partial frames are kept until the rest arrives; a partial frame
    // older than kStaleInputMs is dropped when new bytes come, as a reader's UART would.
    std::vector<OutChunk> feed(const uint8_t* data, size_t n);

    // The model and the fault plan. Use these two only while no transport serves the
    // emulator; while one does, its thread reads them in feed(), so go through update(),
    // withReader() or pushFault(), which hold the same lock. update() and withReader()
    // return what f returns.
    VirtualReader& reader() { return reader_; }
    FaultPlan& faults() { return faults_; }
    template <typename F>
    auto update(F&& f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(reader_, faults_);
    }
    template <typename F>
    auto withReader(F&& f)
    {
        return update([&](VirtualReader& reader, FaultPlan&) { return f(reader); });
    }
    void pushFault(const Fault& f)
    {
        update([&](VirtualReader&, FaultPlan& plan) { plan.push(f); });
    }

    // Every frame received so far, in order.
    std::vector<RecordedFrame> frames() const;
    void clearFrames();

    static constexpr unsigned kStaleInputMs = 300;

private:
    std::vector<OutChunk> answerSdt(const std::vector<uint8_t>& frame, bool checksumOk);
    // Returns true and fills `frameLen` when pending_ starts with a complete frame.
    bool takeFrame(FrameKind& kind, size_t& frameLen);

    mutable std::mutex mutex_;
    VirtualReader reader_;
    FaultPlan faults_;
    SdtCommandTable sdt_;
    std::vector<uint8_t> pending_;
    std::vector<RecordedFrame> frames_;
    std::chrono::steady_clock::time_point lastInput_;
};

} // namespace zzemu
