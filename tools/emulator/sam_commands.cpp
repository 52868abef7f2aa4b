// SPDX-License-Identifier: Apache-2.0
// The SAM's own commands: reset, status, identity, certificate, radio frame size, low power.
#include "sdt_commands.h"

namespace zzemu {

// Fills the table with small handlers that read or change the state kept in r.sam, so one
// command's effect shows in later ones. Arguments are ignored except by 0x61, which needs exactly
// one byte.
void addSamCommands(SdtCommandTable& t)
{
    t.add(0x10, 0xFF, [](VirtualReader& r, const std::vector<uint8_t>&) {
        r.sam.resets++;
        r.sam.lowPower = false;
        return SdtReply{kSwSuccess, {}};
    });
    t.add(0x11, 0xFF, [](VirtualReader&, const std::vector<uint8_t>&) { return SdtReply{kSwSuccess, {}}; });
    t.add(0x12, 0xFF, [](VirtualReader& r, const std::vector<uint8_t>&) {
        return SdtReply{kSwSuccess, std::vector<uint8_t>(r.sam.id.begin(), r.sam.id.end())};
    });
    t.add(0x12, 0xFE, [](VirtualReader& r, const std::vector<uint8_t>&) { return SdtReply{kSwSuccess, r.sam.cert}; });
    t.add(0x61, 0xFF, [](VirtualReader& r, const std::vector<uint8_t>& d) {
        // The length is checked before d[0] is read, so an empty or overlong argument returns
        // kSwLengthError and leaves maxRfByte as it was.
        if (d.size() != 1)
            return SdtReply{kSwLengthError, {}};
        r.sam.maxRfByte = d[0];
        return SdtReply{kSwSuccess, {}};
    });
    t.add(0x62, 0x01, [](VirtualReader& r, const std::vector<uint8_t>&) {
        r.sam.lowPower = true;
        return SdtReply{kSwSuccess, {}};
    });
}

} // namespace zzemu
