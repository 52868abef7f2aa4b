// SPDX-License-Identifier: Apache-2.0
// What the virtual reader answers to each SDT command.
#pragma once

#include "sdt_wire.h"
#include "virtual_reader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace zzemu {

using SdtHandler = std::function<SdtReply(VirtualReader&, const std::vector<uint8_t>& data)>;

class SdtCommandTable {
public:
    SdtCommandTable(); // every command the virtual reader knows
    void add(uint8_t cmd, uint8_t para, SdtHandler handler);
    // Unknown commands are answered with a command error status.
    SdtReply answer(VirtualReader& reader, uint8_t cmd, uint8_t para, const std::vector<uint8_t>& data) const;

private:
    std::map<uint16_t, SdtHandler> handlers_;
};

// Each family registers its commands; one file per family.
void addSamCommands(SdtCommandTable& table);
void addCardCommands(SdtCommandTable& table);
void addVerifyCommands(SdtCommandTable& table);

} // namespace zzemu
