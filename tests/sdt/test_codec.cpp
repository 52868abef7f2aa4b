// SPDX-License-Identifier: Apache-2.0
#include "sdt/sdtDataStruct.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<unsigned char>;

namespace {

// Serialises one request and returns the frame. The data pointer and the length are set
// independently, so a test can make them disagree. The length has to be set before GetPacketLen,
// which sizes the output, and the 0xEE fill makes a byte that Packet skipped show up in the
// comparison.
Bytes pack(unsigned char cmd, unsigned char para, const Bytes& data, int dataLen, bool withArray)
{
    _SDTSendData s;
    s.cmd = cmd;
    s.para = para;
    if (withArray && !data.empty()) {
        s.data = new unsigned char[data.size()];
        std::copy(data.begin(), data.end(), s.data);
    }
    s.dataLen = dataLen;
    Bytes out(size_t(s.GetPacketLen()), 0xEE);
    s.Packet(out.data());
    return out;
}

} // namespace

// A frame is the five preamble bytes, a two-byte length, command, parameter, data and checksum.
// The length counts what follows it, so it is 3 without data. The checksum is the XOR from the
// length bytes to the last data byte: 00 ^ 03 ^ 11 ^ FF = ED. Data is sent only when there is both
// an array and a positive length; otherwise the frame is the same as one without data.
TEST(SdtSendData, SerialisesFrames)
{
    struct Case {
        const char* what;
        unsigned char cmd, para;
        Bytes data;
        int dataLen;
        bool withArray;
        Bytes frame;
    } cases[] = {
        {"no data", 0x11, 0xFF, {}, 0, false, {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x11, 0xFF, 0xED}},
        {"one byte", 0x61, 0xFF, {0x50}, 1, true, {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x04, 0x61, 0xFF, 0x50, 0xCA}},
        {"array but zero length",
         0x11,
         0xFF,
         {0x50},
         0,
         true,
         {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x11, 0xFF, 0xED}},
        {"array but negative length",
         0x11,
         0xFF,
         {0x50},
         -4,
         true,
         {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x11, 0xFF, 0xED}},
        {"length but no array", 0x11, 0xFF, {}, 5, false, {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x11, 0xFF, 0xED}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pack(c.cmd, c.para, c.data, c.dataLen, c.withArray), c.frame) << c.what;
}

// The length is 300 + 3 = 303 = 0x012F, sent high byte first, and the whole frame is 5 + 2 + 303 =
// 310 bytes.
TEST(SdtSendData, LongDataCarriesSixteenBitLength)
{
    Bytes data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (unsigned char)i;
    Bytes f = pack(0x30, 0x01, data, 300, true);
    ASSERT_EQ(f.size(), 310u);
    EXPECT_EQ(f[5], 0x01);
    EXPECT_EQ(f[6], 0x2F); // 303
    // Starts after the preamble, which the checksum does not cover. Folding in the checksum byte
    // itself brings a correct frame to 0.
    unsigned char x = 0;
    for (size_t i = 5; i < f.size(); ++i)
        x ^= f[i];
    EXPECT_EQ(x, 0) << "checksum covers length to last data byte";
}

// A reply carries three status bytes where a request has two bytes, so its length is 4 without
// data. PrePacketLen gives the full frame size from the header, 7 + 4 = 11, and the data address
// is null when there is no data.
TEST(SdtRecvData, ParsesReplyWithoutData)
{
    Bytes f = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x04, 0x00, 0x00, 0x90, 0x94};
    EXPECT_EQ(_SDTRecvData::PrePacketLen(f.data()), 11);
    _SDTRecvData r;
    ASSERT_TRUE(r.UnPacket(f.data()));
    EXPECT_EQ(r.sw1, 0x00);
    EXPECT_EQ(r.sw2, 0x00);
    EXPECT_EQ(r.sw3, 0x90);
    EXPECT_EQ(r.GetPacketDataLen(), 0);
    EXPECT_EQ(r.GetPacketDataAddr(), nullptr);
    EXPECT_TRUE(r.VerifyCheckSum());
    EXPECT_EQ(r.GetPacketLen(), 11);
}

// Flips one bit in each preamble byte in turn. Both entry points must refuse the frame, and
// UnPacket must do so before it stores anything: the 0x77 set beforehand has to survive.
TEST(SdtRecvData, RejectsEveryWrongPreambleByte)
{
    for (int i = 0; i < 5; ++i) {
        Bytes f = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x04, 0x00, 0x00, 0x90, 0x94};
        f[size_t(i)] ^= 0x01;
        EXPECT_EQ(_SDTRecvData::PrePacketLen(f.data()), -1) << i;
        _SDTRecvData r;
        r.sw3 = 0x77;
        EXPECT_FALSE(r.UnPacket(f.data())) << i;
        EXPECT_EQ(r.sw3, 0x77) << "record untouched";
    }
}

// The buffers hold just the seven header bytes, so PrePacketLen may not read further; that lets it
// be used before the rest of a reply has arrived. The largest length gives 7 + 65535 = 65542,
// which does not fit in 16 bits.
TEST(SdtRecvData, HeaderLengthBounds)
{
    Bytes lo = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x00};
    Bytes hi = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0xFF, 0xFF};
    EXPECT_EQ(_SDTRecvData::PrePacketLen(lo.data()), 7);
    EXPECT_EQ(_SDTRecvData::PrePacketLen(hi.data()), 65542);
}

// The data length is the header's length less 4, so 2 gives -2, and callers must test for a
// positive value rather than for non-zero. The status and checksum bytes are still taken from
// their usual places, the checksum at index 10, which is why the packet length is 11 and not 7 + 2
// = 9.
TEST(SdtRecvData, LengthBelowFourGivesNoData)
{
    Bytes f = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x02, 0x01, 0x02, 0x03, 0x5C, 0x00};
    _SDTRecvData r;
    ASSERT_TRUE(r.UnPacket(f.data()));
    EXPECT_EQ(r.GetPacketDataLen(), -2);
    EXPECT_EQ(r.GetPacketDataAddr(), nullptr);
    EXPECT_EQ(r.checkSum, 0x5C);
    EXPECT_EQ(r.GetPacketLen(), 11);
}

// Flipping a bit in a status, data or checksum byte changes the XOR by that same bit, so it cannot
// go unnoticed. Such a frame still parses: UnPacket does not check the sum, and callers must ask
// VerifyCheckSum themselves.
TEST(SdtRecvData, AnySingleByteChangeBreaksChecksum)
{
    const Bytes good = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x07, 0x00, 0x00, 0x90, 0x01, 0x02, 0x03, 0x97};
    {
        // Shows first that the unchanged frame passes, as otherwise the failures below would prove
        // nothing.
        _SDTRecvData r;
        ASSERT_TRUE(r.UnPacket(const_cast<unsigned char*>(good.data())));
        ASSERT_TRUE(r.VerifyCheckSum());
        ASSERT_EQ(r.GetPacketDataLen(), 3);
    }
    // The length bytes stay: changing them would move the checksum's position.
    for (size_t i = 7; i < good.size(); ++i) {
        Bytes f = good;
        f[i] ^= 0x40;
        _SDTRecvData r;
        ASSERT_TRUE(r.UnPacket(f.data()));
        EXPECT_FALSE(r.VerifyCheckSum()) << "byte " << i;
    }
}

// The second reply is shorter than the first, two data bytes and then one, so a length or a byte
// left over from the first parse would be seen. One record can thus be reused for several replies.
TEST(SdtRecvData, SecondParseReplacesData)
{
    Bytes a = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x06, 0x00, 0x00, 0x90, 0x11, 0x22, 0xA5};
    Bytes b = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x05, 0x00, 0x00, 0x90, 0x33, 0xA6};
    _SDTRecvData r;
    ASSERT_TRUE(r.UnPacket(a.data()));
    ASSERT_TRUE(r.UnPacket(b.data()));
    ASSERT_EQ(r.GetPacketDataLen(), 1);
    EXPECT_EQ(r.GetPacketDataAddr()[0], 0x33);
    EXPECT_TRUE(r.VerifyCheckSum());
    // Leak checking under the sanitizer build shows the first copy was released.
}
