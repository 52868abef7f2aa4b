// SPDX-License-Identifier: Apache-2.0
// The state of one virtual reader: what its SAM, the card in its field and its IC-card
// module would answer. Plain data; the protocol handlers read and update it.
#pragma once

#include "card_model.h"
#include "icc_model.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zzemu {

struct SamModel {
    // Identity as the SAM returns it (16 bytes) and its certificate.
    std::array<uint8_t, 16> id{
        {0x05, 0x00, 0x01, 0x00, 0x90, 0xB7, 0x32, 0x01, 0xD2, 0x04, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00}};
    std::vector<uint8_t> cert = std::vector<uint8_t>(64, 0x5A);
    uint8_t maxRfByte = 0x50;
    bool lowPower = false;
    unsigned resets = 0;
};

struct VirtualReader {
    SamModel sam;
    IcModule icc;
    CardField card; // the identity card in the field, if any
};

} // namespace zzemu
