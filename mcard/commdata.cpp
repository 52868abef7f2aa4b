// SPDX-License-Identifier: Apache-2.0
#include "mcard/commdata.h"

#include <cstring>

namespace {
// Converts command frames between fields and bytes, and keys between hex text and bytes. A frame
// is laid out as stx, reserved, len, cmd, data, bcc, etx, and the object owns its data as a new[]
// array.
constexpr int kKeyTextLen = 12;
constexpr int kKeyBytes = 6;
constexpr unsigned char kNotHex = 255;
} // namespace

_CommData::_CommData() : stx(kStx), reserved(0), len(0), cmd(0), data(nullptr), bcc(0), etx(kEtx) {}

_CommData::~_CommData()
{
    stx = reserved = len = cmd = 0;
    delete[] data;
    data = nullptr;
    bcc = etx = 0;
}

// Returns 6 plus dataLen(), which the buffer must have room for. The stored bcc is written as it
// is, so it has to be set beforehand.
uint16_t _CommData::Packet(unsigned char* buffer) const
{
    int at = 0;
    buffer[at++] = stx;
    buffer[at++] = reserved;
    buffer[at++] = len;
    buffer[at++] = cmd;
    if (dataLen() > 0) {
        std::memcpy(buffer + at, data, size_t(dataLen()));
        at += dataLen();
    }
    buffer[at++] = bcc;
    buffer[at++] = etx;
    return uint16_t(at);
}

// The buffer must hold 6 bytes plus the data. Neither bcc nor the markers are checked; the caller
// can compare bcc with getBCC().
void _CommData::unPacket(const unsigned char* buffer)
{
    stx = buffer[0];
    reserved = buffer[1];
    len = buffer[2];
    cmd = buffer[3];
    delete[] data;
    data = nullptr;
    const int n = dataLen();
    if (n > 0) {
        data = new unsigned char[n];
        std::memcpy(data, buffer + 4, size_t(n));
    }
    bcc = buffer[4 + n];
    etx = buffer[5 + n];
}

unsigned char _CommData::getBCC() const
{
    // The markers and bcc itself stay out: 0x00, 0x02 and 0x20 start the XOR at 0x22.
    unsigned char x = reserved ^ len ^ cmd;
    for (int i = 0; i < dataLen(); ++i)
        x ^= data[i];
    return x;
}

void byte_to_hexstr(const unsigned char* in, char* out, int count)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < count; ++i) {
        out[2 * i] = kDigits[in[i] >> 4];
        out[2 * i + 1] = kDigits[in[i] & 0x0F];
    }
}

unsigned char getHexChar(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned char>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned char>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned char>(c - 'a' + 10);
    return kNotHex;
}

int ParaseKey(const char* text, unsigned char* key)
{
    if (std::strlen(text) != kKeyTextLen)
        return 0;
    for (int i = 0; i < kKeyBytes; ++i) {
        const unsigned char high = getHexChar(text[2 * i]);
        if (high == kNotHex)
            return 0;
        // Bits are ORed in, so key must be zeroed beforehand; "A5" gives 0xA0, then 0xA5. A bad
        // digit returns 0 with earlier bytes already changed.
        key[i] |= static_cast<unsigned char>(high << 4);
        const unsigned char low = getHexChar(text[2 * i + 1]);
        if (low == kNotHex)
            return 0;
        key[i] |= low;
    }
    return 1;
}
