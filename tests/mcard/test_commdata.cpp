// SPDX-License-Identifier: Apache-2.0
// The card-module frame record and its text helpers.
#include "mcard/commdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using Bytes = std::vector<unsigned char>;

namespace {

// Checks the _CommData record in both directions, Packet writing its fields out as bytes and
// unPacket filling them from bytes, and then the helpers that convert between bytes and hex text.
// pack shows the order a sender needs: command, length and data first, then bcc, because getBCC
// computes it from them, and Packet last. The length counts the command byte too, so it is one
// more than the data size. The data array is allocated with new[] and left to the record.
Bytes pack(unsigned char cmd, const Bytes& data)
{
    _CommData c;
    c.cmd = cmd;
    c.len = static_cast<unsigned char>(data.size() + 1);
    if (!data.empty()) {
        c.data = new unsigned char[data.size()];
        std::copy(data.begin(), data.end(), c.data);
    }
    c.bcc = c.getBCC();
    // Two spare 0xEE bytes follow the frame, so a write past its end changes out[n]; resize then
    // cuts them off.
    Bytes out(size_t(c.getPacketLen()) + 2, 0xEE);
    const uint16_t n = c.Packet(out.data());
    EXPECT_EQ(n, c.getPacketLen());
    EXPECT_EQ(out[n], 0xEE) << "Packet wrote past the frame";
    out.resize(n);
    return out;
}

} // namespace

TEST(CommData, FreshRecord)
{
    _CommData c;
    EXPECT_EQ(c.stx, 0xAA);
    EXPECT_EQ(c.reserved, 0);
    EXPECT_EQ(c.len, 0);
    EXPECT_EQ(c.cmd, 0);
    EXPECT_EQ(c.data, nullptr);
    EXPECT_EQ(c.bcc, 0);
    EXPECT_EQ(c.etx, 0xBB);
}

TEST(CommData, SerialisesFrames)
{
    // The byte before 0xBB is the XOR of length, command and data: 0x01 ^ 0x06 = 0x07 here, and
    // 0x02 ^ 0x03 ^ 0x26 = 0x27 in the next frame.
    EXPECT_EQ(pack(0x06, {}), (Bytes{0xAA, 0x00, 0x01, 0x06, 0x07, 0xBB}));
    EXPECT_EQ(pack(0x03, {0x26}), (Bytes{0xAA, 0x00, 0x02, 0x03, 0x26, 0x27, 0xBB}));
    EXPECT_EQ(pack(0x05, {0x15, 0x3E, 0x7C, 0x9A}),
              (Bytes{0xAA, 0x00, 0x05, 0x05, 0x15, 0x3E, 0x7C, 0x9A, 0x15 ^ 0x3E ^ 0x7C ^ 0x9A ^ 0x05 ^ 0x05, 0xBB}));
}

TEST(CommData, ParsesFramesWithoutValidating)
{
    _CommData r;
    // A length of 1 covers the command or status byte alone, so there is no data and the pointer
    // stays null.
    const Bytes noData = {0xAA, 0x07, 0x01, 0x00, 0x42, 0xCC};
    r.unPacket(noData.data());
    EXPECT_EQ(r.reserved, 0x07);
    EXPECT_EQ(r.len, 1);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.bcc, 0x42) << "taken as it is, even though it is wrong";
    EXPECT_EQ(r.etx, 0xCC);
    EXPECT_NE(r.bcc, r.getBCC());

    // A second frame into the same record replaces the first (the sanitizer build catches a
    // leak of the first frame's data).
    const Bytes first = {0xAA, 0x00, 0x03, 0x00, 0x04, 0x00, 0x07, 0xBB};
    // Length 0x0B means 10 data bytes, more than the 2 of the first frame, so the old array could
    // not be reused. The whole frame has 5 bytes more than its length says: 11 + 5 = 16.
    const Bytes second = {0xAA, 0x00, 0x0B, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x00, 0xBB};
    r.unPacket(first.data());
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(r.data[0], 0x04);
    EXPECT_EQ(r.bcc, r.getBCC());
    r.unPacket(second.data());
    EXPECT_EQ(r.getPacketLen(), 16);
    EXPECT_EQ(Bytes(r.data, r.data + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(r.etx, 0xBB);
}

TEST(CommDataText, BytesToHexText)
{
    const unsigned char in[] = {0x0A, 0xF1, 0x00, 0x9B};
    char out[9];
    std::memset(out, '#', sizeof out);
    byte_to_hexstr(in, out, 4);
    EXPECT_EQ(std::string(out, 9), "0AF1009B#") << "upper case, no terminator";
}

TEST(CommDataText, HexDigits)
{
    EXPECT_EQ(getHexChar('0'), 0);
    EXPECT_EQ(getHexChar('9'), 9);
    EXPECT_EQ(getHexChar('A'), 10);
    EXPECT_EQ(getHexChar('f'), 15);
    // The characters just outside the three digit ranges, where a comparison that is off by one
    // would let them in.
    for (char c : {'G', 'g', '/', ':', '@', '`', ' ', '\0'})
        EXPECT_EQ(getHexChar(c), 255) << int(c);
}

TEST(CommDataText, KeyText)
{
    // A wrong length is refused before the key is touched, but a bad digit stops the conversion
    // midway: with AZ at the end, the high half 0xA0 is already stored when Z is met. The key
    // bytes therefore mean nothing unless the result is 1.
    struct Case {
        const char* text;
        int result;
        Bytes key; // the six bytes afterwards, from a cleared area
    } cases[] = {
        {"A0A1A2A3A4A5", 1, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}},
        {"ffeeddccbb0a", 1, {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0x0A}},
        {"A0A1A2A3A4A", 0, {0, 0, 0, 0, 0, 0}},
        {"A0A1A2A3A4A5B", 0, {0, 0, 0, 0, 0, 0}},
        {"", 0, {0, 0, 0, 0, 0, 0}},
        {"A0A1A2A3A4AZ", 0, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA0}},
        {"A0 1A2A3A4A5", 0, {0xA0, 0x00, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        unsigned char key[6] = {0};
        EXPECT_EQ(ParaseKey(c.text, key), c.result) << c.text;
        EXPECT_EQ(Bytes(key, key + 6), c.key) << c.text;
    }
}
