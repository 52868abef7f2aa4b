// SPDX-License-Identifier: Apache-2.0
// The IC-card module's frame in memory, and the text helpers its commands use. Pure: bytes
// in, records out; no I/O.
//
// Wire form: AA 00 LEN CMD DATA[LEN-1] BCC BB, where BCC is the XOR of every byte from the
// reserved byte through the last DATA byte.
#pragma once

#include <cstdint>

struct _CommData {
    static constexpr unsigned char kStx = 0xAA;
    static constexpr unsigned char kEtx = 0xBB;

    unsigned char stx;
    unsigned char reserved;
    unsigned char len;   // DATA bytes + 1
    unsigned char cmd;   // command code, or the status of a reply (1 = failure)
    unsigned char* data; // len - 1 bytes owned by the record; null while there are none
    unsigned char bcc;
    unsigned char etx;

    _CommData();
    ~_CommData();
    _CommData(const _CommData&) = delete;
    _CommData& operator=(const _CommData&) = delete;

    // Writes the frame (getPacketLen() bytes) and returns its length. bcc is written as
    // stored: the sender stores getBCC() first.
    uint16_t Packet(unsigned char* buffer) const;
    // Takes the frame at the start of buffer as it is, validating nothing; the caller
    // compares bcc with getBCC().
    void unPacket(const unsigned char* buffer);
    int getPacketLen() const { return len + 5; }
    unsigned char getBCC() const;
    int dataLen() const { return len >= 2 ? len - 1 : 0; }
};

// Upper-case hexadecimal text, two characters per byte, high nibble first; no terminator.
void byte_to_hexstr(const unsigned char* in, char* out, int count);
// The value of one hexadecimal digit (either case); 255 for any other character.
unsigned char getHexChar(char c);
// Converts a text of exactly 12 hexadecimal digits into 6 key bytes, ORing them into key
// (the caller clears it). Returns 1 on success, 0 for a wrong length or a non-digit (the
// bytes converted before it stay written).
int ParaseKey(const char* text, unsigned char* key);
