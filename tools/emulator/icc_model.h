// SPDX-License-Identifier: Apache-2.0
// The state of the reader's IC-card module: its device number and version, the type A card
// in its field (blocks in key-protected groups), an identity card's numbers and a bank card
// number. Plain data; icc_commands.cpp answers the module's frames from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zzemu {

// ISO/IEC 14443-A card with 256 blocks of 16 bytes: blocks below 128 in groups of 4, from
// 128 on in groups of 16, one 6-byte key per group.
struct IcCard {
    static constexpr unsigned kBlocks = 256;
    static constexpr unsigned kBlockSize = 16;
    static constexpr unsigned kGroups = 32 + 8;
    using Key = std::array<uint8_t, 6>;

    bool present = true;
    uint16_t type = 0x0004; // ATQA
    uint32_t serial = 0x9A7C3E15;
    uint32_t selectAnswer = 0x08; // SAK
    bool selected = false;
    bool halted = false;
    std::vector<std::array<uint8_t, kBlockSize>> blocks;
    std::vector<Key> keys;

    IcCard();
    static unsigned groupOf(unsigned block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
    // The check byte the module returns with the serial number (XOR of its four bytes).
    uint8_t serialCheck() const;
};

struct IdCardNumbers {
    bool present = true;
    std::array<uint8_t, 8> serial{{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    std::vector<uint8_t> dnCode{0x5D, 0x2A, 0x00, 0x91, 0xC4, 0x7E, 0x10, 0x33, 0x08, 0xFA};
};

struct IcModule {
    uint8_t devNumLead = 0x01; // the byte GetDevNum returns before the number
    std::array<uint8_t, 8> devNum{{0x20, 0x24, 0x01, 0x15, 0x00, 0x00, 0x00, 0x07}};
    std::array<uint8_t, 7> version{{0x06, 'V', '2', '.', '1', '.', '0'}}; // byte 0 is a length
    IcCard card;
    IdCardNumbers idCard;
    bool bankCardPresent = true;
    std::string bankCardNumber = "6222021234567890123"; // sent packed, two digits a byte
};

} // namespace zzemu
