// SPDX-License-Identifier: Apache-2.0
// The commands the soak issues. Each writes its outputs into an Outputs filled with a
// sentinel beforehand, so a failure that wrote anything, or a success that wrote something
// else than the first success did, shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zzsoak {

struct Outputs {
    static constexpr uint8_t kFill = 0xEE;
    static constexpr uint32_t kWordFill = 0xDEADBEEF;
    static constexpr size_t kBufSize = 2048; // the largest block or certificate a command takes

    std::array<std::array<uint8_t, kBufSize>, 3> bufs;
    std::array<uint32_t, 3> words;

    void fill();
    bool untouched() const;
    bool operator==(const Outputs& o) const { return bufs == o.bufs && words == o.words; }
};

struct Command {
    const char* name;
    int family;      // ZZ_FAMILY_SDT or ZZ_FAMILY_MCARD
    int success;     // the result that means success
    bool copiesData; // takes reply data, so may give ZZ_ERR_REPLY_LAYOUT
    int (*run)(void* handle, Outputs& out);
};

// SDT commands on every reader, card-module commands on serial readers only.
std::vector<Command> commandsFor(bool serial);

// Whether `code` is a result the header gives for the command: for SDT commands any reader
// status 0..255 or one of the library's own codes, for card-module commands ZZ_MF_OK, the
// ZZ_MF_ codes or a module failure code -1..-255.
bool documented(const Command& c, int code);
// Narrower: whether the reader of the soak can make this command return `code`, with the
// statuses it sends itself and those the fault mix injects. A documented result outside it
// (StartFindIDCard giving ZZ_SW_SUCCESS, say) is a reply to some other command.
bool possible(const Command& c, int code);

} // namespace zzsoak
