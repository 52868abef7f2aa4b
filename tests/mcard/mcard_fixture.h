// SPDX-License-Identifier: Apache-2.0
// A reader handle on a virtual reader whose IC-card module answers, and helpers to look at
// the card-module frames it received.
#pragma once

#include "icc_commands.h"
#include "reader_fixture.h"

#include <chrono>
#include <vector>

using Bytes = std::vector<uint8_t>;

class CardModule : public ReaderOnPty {
protected:
    // Card-module frames received so far.
    std::vector<Bytes> icFrames() const
    {
        std::vector<Bytes> out;
        for (const auto& f : emulator.frames())
            if (f.kind == zzemu::FrameKind::IcModule)
                out.push_back(f.bytes);
        return out;
    }
    // A copy of the module's state: the emulator's serving thread owns the real one.
    zzemu::IcModule module()
    {
        return emulator.withReader([](zzemu::VirtualReader& r) { return r.icc; });
    }
    // Changes the module under the emulator's lock.
    template <typename F>
    void changeModule(F&& f)
    {
        emulator.withReader([&](zzemu::VirtualReader& r) { f(r.icc); });
    }
    void pushFault(const zzemu::Fault& f) { emulator.pushFault(f); }
};

// A fault that answers status `status` with `data`, in place of the module's answer.
inline zzemu::Fault replyWith(uint8_t status, Bytes data)
{
    zzemu::Fault f;
    f.kind = zzemu::FaultKind::FailStatus;
    f.status = status;
    f.extra = std::move(data);
    return f;
}

template <typename F>
long elapsedMs(F f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
}

constexpr const char* kTransportKey = "FFFFFFFFFFFF";
