// SPDX-License-Identifier: Apache-2.0
#include "sdt_commands.h"

namespace zzemu {

// Maps a command and parameter pair to its handler; the constructor lets each family register, and
// answer() looks the pair up.
SdtCommandTable::SdtCommandTable()
{
    addSamCommands(*this);
    addCardCommands(*this);
    addVerifyCommands(*this);
}

void SdtCommandTable::add(uint8_t cmd, uint8_t para, SdtHandler handler)
{
    // 0x12 with 0xFE becomes key 0x12FE; adding a pair again replaces its handler.
    handlers_[uint16_t(cmd << 8 | para)] = std::move(handler);
}

SdtReply SdtCommandTable::answer(VirtualReader& reader, uint8_t cmd, uint8_t para,
                                 const std::vector<uint8_t>& data) const
{
    auto it = handlers_.find(uint16_t(cmd << 8 | para));
    if (it == handlers_.end())
        return SdtReply{kSwCommandError, {}};
    return it->second(reader, data);
}

} // namespace zzemu
