// SPDX-License-Identifier: Apache-2.0
#include "soak_faults.h"

#include "icc_commands.h"

namespace zzsoak {

// Draws the fault that shapes each reply. pickFault chooses a row of the weighted table and then
// fills in the parameters that kind of fault needs, all from the caller's generator, so its seed
// fixes the sequence of draws. These two lists are also read by the possible check of the
// commands, so a value added here is injected and accepted alike.
const std::vector<uint8_t> kInjectedSdtStatuses = {0x11, 0x21, 0x31, 0x41, 0x80, 0x81};
const std::vector<uint8_t> kInjectedModuleCodes = {0x14, 0x21, 0x30, 0x3F};

// Labels are the keys of the tally's per-fault counts and must stay distinct. The weights add up
// to 956, so about 73% of replies carry no fault and 6 in 956 end in the timeout.
const std::vector<MixEntry>& faultMix()
{
    using zzemu::FaultKind;
    static const std::vector<MixEntry> mix = {
        {"none", FaultKind::None, 700},
        {"in parts", FaultKind::InParts, 60},
        {"trailing bytes", FaultKind::TrailingBytes, 40},
        {"bad checksum", FaultKind::BadChecksum, 40},
        {"bad preamble", FaultKind::BadPreamble, 40},
        {"fail status", FaultKind::FailStatus, 40},
        {"oversize length", FaultKind::OversizeLength, 20},
        {"byte by byte", FaultKind::ByteByByte, 10},
        // These end in the silence timeout.
        {"silence", FaultKind::Silence, 2},
        {"declared longer", FaultKind::DeclaredLonger, 2},
        {"cut short", FaultKind::CutShort, 2},
    };
    return mix;
}

// Summed from the table on each call, so changing a weight needs no second edit.
unsigned totalWeight()
{
    unsigned total = 0;
    for (const MixEntry& e : faultMix())
        total += e.weight;
    return total;
}

namespace {

// Both ends are included.
unsigned uniform(std::mt19937& rng, unsigned lo, unsigned hi)
{
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
}

// `v` must not be empty, as the highest index is its size less one.
template <typename T>
T oneOf(std::mt19937& rng, const std::vector<T>& v)
{
    return v[uniform(rng, 0, unsigned(v.size() - 1))];
}

} // namespace

PickedFault pickFault(std::mt19937& rng, bool moduleFrame)
{
    const auto& mix = faultMix();
    // A draw of 770 passes "none" (770 - 700 = 70) and "in parts" (70 - 60 = 10), then stops at
    // "trailing bytes", since 10 is below 40.
    unsigned at = uniform(rng, 0, totalWeight() - 1);
    const MixEntry* entry = &mix.back();
    for (const MixEntry& e : mix) {
        if (at < e.weight) {
            entry = &e;
            break;
        }
        at -= e.weight;
    }

    zzemu::Fault f(entry->kind);
    switch (entry->kind) {
    case zzemu::FaultKind::InParts:
        f.parts = uniform(rng, 2, 5);
        f.pauseMs = uniform(rng, 0, 5);
        break;
    case zzemu::FaultKind::ByteByByte:
        f.pauseMs = uniform(rng, 0, 1);
        break;
    case zzemu::FaultKind::TrailingBytes:
        for (unsigned i = uniform(rng, 1, 8); i > 0; --i)
            f.extra.push_back(uint8_t(uniform(rng, 0, 255)));
        break;
    case zzemu::FaultKind::DeclaredLonger:
        f.count = uniform(rng, 1, 16);
        break;
    case zzemu::FaultKind::OversizeLength:
        f.count = uniform(rng, 0, 64);
        break;
    case zzemu::FaultKind::CutShort:
        f.count = uniform(rng, 1, 9); // at most the header and a byte: always short
        break;
    case zzemu::FaultKind::FailStatus:
        if (moduleFrame) {
            f.status = zzemu::kIcStatusFailure;
            // The draw is 0 one time in four; the other three append a code byte.
            if (uniform(rng, 0, 3) != 0) // else a failure without its code byte
                f.extra = {oneOf(rng, kInjectedModuleCodes)};
        } else {
            f.status = oneOf(rng, kInjectedSdtStatuses);
        }
        break;
    // The remaining kinds need no parameters and keep what the constructor set.
    default:
        break;
    }
    return PickedFault{entry, f};
}

} // namespace zzsoak
