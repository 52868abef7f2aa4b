// SPDX-License-Identifier: Apache-2.0
// The fault mix of the soak: every kind of the emulator's fault plan, weighted so that the
// faults that end in a timeout (1 s on serial, 2 s on USB) stay rare enough for a run of
// minutes.
#pragma once

#include "fault_plan.h"

#include <cstdint>
#include <random>
#include <vector>

namespace zzsoak {

// Statuses the mix makes the reader answer with (FailStatus): SDT status bytes, and the
// card module's failure codes (sent after its failure status).
extern const std::vector<uint8_t> kInjectedSdtStatuses;
extern const std::vector<uint8_t> kInjectedModuleCodes;

struct MixEntry {
    const char* label;
    zzemu::FaultKind kind;
    unsigned weight; // out of the sum of all weights
};

const std::vector<MixEntry>& faultMix();
unsigned totalWeight();

// Picks an entry of the mix and gives its fault concrete values; `moduleFrame` when the
// command is a card-module one (its failure replies look different).
struct PickedFault {
    const MixEntry* entry;
    zzemu::Fault fault;
};
PickedFault pickFault(std::mt19937& rng, bool moduleFrame);

} // namespace zzsoak
