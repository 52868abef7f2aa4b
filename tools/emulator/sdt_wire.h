// SPDX-License-Identifier: Apache-2.0
// The SDT frames as a reader sees them: command frames in, reply frames out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zzemu {

constexpr uint8_t kSdtPreamble[5] = {0xAA, 0xAA, 0xAA, 0x96, 0x69};
// The command of every read from the card (base message, fingerprint, other blocks, checks).
constexpr uint8_t kCmdCardRead = 0x30;

// Reader status bytes (SW3).
constexpr uint8_t kSwSuccess = 0x90;
constexpr uint8_t kSwCardFound = 0x9F;
constexpr uint8_t kSwChecksumError = 0x10;
constexpr uint8_t kSwLengthError = 0x11;
constexpr uint8_t kSwCommandError = 0x21;
constexpr uint8_t kSwFindFailed = 0x80;
constexpr uint8_t kSwSelectFailed = 0x81;

struct SdtReply {
    uint8_t sw3 = kSwSuccess;
    std::vector<uint8_t> data;
};

// XOR of every byte from the length field to the last data byte.
uint8_t sdtChecksum(const uint8_t* from, size_t n);
// Complete reply frame AA AA AA 96 69 LEN SW1 SW2 SW3 DATA CHK (SW1 = SW2 = 0).
std::vector<uint8_t> buildSdtReply(const SdtReply& reply);
// Complete command frame, as a host would send it (for tools and tests of the emulator).
std::vector<uint8_t> buildSdtCommand(uint8_t cmd, uint8_t para, const std::vector<uint8_t>& data = {});

} // namespace zzemu
