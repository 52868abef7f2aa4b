// SPDX-License-Identifier: Apache-2.0
// The card-module frame and its text helpers: parse any frame and write it back, hex text,
// key texts.
#include "fuzz/fuzz_input.h"
#include "mcard/commdata.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A frame of LEN 0 still has its BCC and ETX after the CMD byte: six bytes, one more than
// LEN + 5 (no command builds one; the receive area always holds them).
size_t frameBytes(uint8_t len)
{
    return std::max<size_t>(size_t(len) + 5, 6);
}

void frameRoundTrip(FuzzInput& in)
{
    if (in.restSize() < 3)
        return;
    const uint8_t len = in.rest()[2];
    std::vector<uint8_t> frame(in.rest(), in.rest() + std::min(in.restSize(), frameBytes(len)));
    frame.resize(frameBytes(len)); // what a zeroed receive area adds to a short frame
    frame.shrink_to_fit();

    _CommData reply;
    const uint8_t earlier[] = {0xAA, 0x00, 0x03, 0x00, 0x04, 0x00, 0x07, 0xBB};
    reply.unPacket(earlier); // parsing again must give up the earlier data
    reply.unPacket(frame.data());
    const int n = len >= 2 ? len - 1 : 0;
    FUZZ_CHECK(reply.stx == frame[0] && reply.reserved == frame[1] && reply.len == len && reply.cmd == frame[3],
               "head fields");
    FUZZ_CHECK(reply.dataLen() == n && (n == 0) == (reply.data == nullptr), "data length %d", reply.dataLen());
    FUZZ_CHECK(n == 0 || std::memcmp(reply.data, frame.data() + 4, size_t(n)) == 0, "data copy");
    FUZZ_CHECK(reply.bcc == frame[size_t(4 + n)] && reply.etx == frame[size_t(5 + n)], "BCC and ETX");
    uint8_t x = 0;
    for (int i = 1; i < 4 + n; ++i)
        x ^= frame[size_t(i)];
    FUZZ_CHECK(reply.getBCC() == x, "getBCC");
    FUZZ_CHECK(reply.getPacketLen() == len + 5, "getPacketLen");

    std::unique_ptr<uint8_t[]> out(new uint8_t[frame.size()]);
    const uint16_t written = reply.Packet(out.get());
    FUZZ_CHECK(written == frame.size() && std::memcmp(out.get(), frame.data(), frame.size()) == 0,
               "the frame does not come back as it was");
}

void hexText(FuzzInput& in)
{
    const int count = int(in.restSize());
    std::unique_ptr<char[]> out(new char[size_t(2 * count) + 1]);
    byte_to_hexstr(in.rest(), out.get(), count);
    for (int i = 0; i < count; ++i) {
        char expected[3];
        std::snprintf(expected, sizeof expected, "%02X", in.rest()[i]);
        FUZZ_CHECK(std::memcmp(out.get() + 2 * i, expected, 2) == 0, "byte %d", i);
        for (int k = 0; k < 2; ++k)
            FUZZ_CHECK(getHexChar(expected[k]) == (in.rest()[i] >> (4 - 4 * k) & 0x0F), "digit back");
    }
}

int digitOf(char c)
{
    const char* digits = "0123456789abcdef";
    const char* at = c != 0 ? std::strchr(digits, c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c) : nullptr;
    return at != nullptr ? int(at - digits) : -1;
}

void keyText(FuzzInput& in)
{
    const std::string text(reinterpret_cast<const char*>(in.rest()), in.restSize());
    const char* c = text.c_str(); // ends at the first 0, as a C caller's text would
    uint8_t key[6] = {0};
    const int ok = ParaseKey(c, key);

    uint8_t expected[6] = {0};
    bool valid = std::strlen(c) == 12;
    for (int i = 0; valid && i < 12; ++i) {
        const int d = digitOf(c[i]);
        valid = d >= 0;
        if (valid)
            expected[i / 2] |= uint8_t(i % 2 == 0 ? d << 4 : d);
    }
    FUZZ_CHECK(ok == (valid ? 1 : 0), "ParaseKey %d", ok);
    if (std::strlen(c) == 12)
        FUZZ_CHECK(std::memcmp(key, expected, sizeof key) == 0, "key bytes");
    else
        FUZZ_CHECK(std::all_of(key, key + 6, [](uint8_t b) { return b == 0; }), "a wrong length wrote the key");
    for (unsigned char ch : text)
        FUZZ_CHECK(getHexChar(char(ch)) == (digitOf(char(ch)) < 0 ? 255 : digitOf(char(ch))), "getHexChar");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    switch (in.byte() % 3) {
    case 0:
        frameRoundTrip(in);
        break;
    case 1:
        hexText(in);
        break;
    default:
        keyText(in);
        break;
    }
    return 0;
}
