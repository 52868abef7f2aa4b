// SPDX-License-Identifier: Apache-2.0
#include "sdt_wire.h"

namespace zzemu {

// Builds reply and command frames through one shared helper, which differs only in header size,
// and closes them with an XOR checksum.
uint8_t sdtChecksum(const uint8_t* from, size_t n)
{
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i)
        x ^= from[i];
    return x;
}

static std::vector<uint8_t> frame(uint8_t a, uint8_t b, uint8_t c, const std::vector<uint8_t>& data, size_t headerBytes)
{
    std::vector<uint8_t> f(kSdtPreamble, kSdtPreamble + 5);
    // The length counts header, data and checksum, but not itself: an empty success reply has 3 +
    // 0 + 1 = 4, and its checksum is 00^04^00^00^90 = 94 hex.
    size_t len = headerBytes + data.size() + 1;
    f.push_back(uint8_t(len >> 8));
    f.push_back(uint8_t(len));
    f.push_back(a);
    f.push_back(b);
    if (headerBytes == 3)
        f.push_back(c);
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(sdtChecksum(f.data() + 5, f.size() - 5));
    return f;
}

std::vector<uint8_t> buildSdtReply(const SdtReply& reply)
{
    return frame(0x00, 0x00, reply.sw3, reply.data, 3);
}

std::vector<uint8_t> buildSdtCommand(uint8_t cmd, uint8_t para, const std::vector<uint8_t>& data)
{
    return frame(cmd, para, 0, data, 2);
}

} // namespace zzemu
