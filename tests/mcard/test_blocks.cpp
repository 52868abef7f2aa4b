// SPDX-License-Identifier: Apache-2.0
// Block reads and writes: the range rule, the keys, and the caller's buffer.
#include "mcard_fixture.h"

#include <cstring>

// Exercises VYMF_RDY_Read and VYMF_RDY_Write against the emulated module and compares result
// codes, received frames and card memory. cardBlocks looks at that memory through module(), which
// returns a copy, so it has to be called again after a write to see the change. A range error is
// caught before a frame is sent, whereas a wrong key or a missing card comes back as the module's
// code, negated.
class Blocks : public CardModule {
protected:
    // Joins the blocks first to first + count - 1 from a single snapshot, so they all show the
    // same moment. The index is not checked here; the caller must stay within the card.
    Bytes cardBlocks(unsigned first, unsigned count)
    {
        const zzemu::IcModule m = module();
        Bytes out;
        for (unsigned b = first; b < first + count; ++b)
            out.insert(out.end(), m.card.blocks[b].begin(), m.card.blocks[b].end());
        return out;
    }
};

TEST_F(Blocks, RangeRule)
{
    // The rows follow one rule: a run may not reach the last block of a group unless it starts on
    // one. Groups have 4 blocks up to block 127 and 16 from block 128. So 0+3 covers 0..2 and
    // passes, 0+4 reaches block 3 and fails, and 3+4 starts on block 3 and passes. 128+4 passes
    // because that group ends at 143, which 140+4 reaches and 140+3 does not.
    struct Case {
        int block, count;
        bool accepted;
    } cases[] = {
        {0, 3, true},    {0, 4, false},   {1, 2, true},    {1, 3, false},  {2, 2, false},   {3, 4, true},
        {4, 1, true},    {124, 3, true},  {124, 4, false}, {127, 4, true}, {128, 4, true},  {140, 3, true},
        {140, 4, false}, {141, 3, false}, {143, 4, true},  {252, 3, true}, {252, 4, false}, {255, 1, true},
    };
    for (const Case& c : cases) {
        // Frames pile up in the emulator, so they are cleared before each call to make the count
        // below belong to that call.
        emulator.clearFrames();
        unsigned char data[64];
        uint32_t serial = 0, len = sizeof data;
        const int r = VYMF_RDY_Read(handle, 0, 0, c.count, c.block, kTransportKey, &serial, data, &len);
        if (c.accepted) {
            EXPECT_EQ(r, ZZ_MF_OK) << c.block << "+" << c.count;
            EXPECT_EQ(icFrames().size(), 1u) << c.block << "+" << c.count;
        } else {
            EXPECT_EQ(r, ZZ_MF_ERR_ARG) << c.block << "+" << c.count;
            EXPECT_TRUE(icFrames().empty()) << c.block << "+" << c.count;
        }
        // Sixteen bytes are sent whatever the count is. The write need not succeed: what is
        // compared is whether it was refused as an argument error or sent one frame.
        const Bytes payload(16, 0x3C);
        emulator.clearFrames();
        const int w = VYMF_RDY_Write(handle, 0, 0, c.count, c.block, kTransportKey, payload.data(), 16, &serial);
        EXPECT_EQ(w == ZZ_MF_ERR_ARG, !c.accepted) << "write " << c.block << "+" << c.count;
        EXPECT_EQ(icFrames().size(), c.accepted ? 1u : 0u) << "write " << c.block << "+" << c.count;
    }
}

TEST_F(Blocks, ReadTakesSerialAndBlocks)
{
    unsigned char data[64];
    std::memset(data, 0xEE, sizeof data);
    // Three blocks of 16 bytes fill 48 exactly, so data[48] is the first byte that must keep its
    // marker.
    uint32_t serial = 0, len = 48;
    ASSERT_EQ(VYMF_RDY_Read(handle, 0, 0, 3, 8, kTransportKey, &serial, data, &len), ZZ_MF_OK);
    EXPECT_EQ(len, 48u);
    EXPECT_EQ(serial, module().card.serial);
    EXPECT_EQ(Bytes(data, data + 48), cardBlocks(8, 3));
    EXPECT_EQ(data[48], 0xEE);
}

TEST_F(Blocks, ReadLongerThanTheBufferCopiesNothing)
{
    unsigned char data[16];
    std::memset(data, 0xEE, sizeof data);
    uint32_t serial = 0x11, len = 15; // the reply holds 4 serial and 16 block bytes (LEN 21)
    EXPECT_EQ(VYMF_RDY_Read(handle, 0, 0, 1, 4, kTransportKey, &serial, data, &len), ZZ_MF_ERR_BUFFER);
    EXPECT_EQ(len, 15u);
    EXPECT_EQ(serial, 0x11u);
    EXPECT_EQ(data[0], 0xEE);
    // The frame did go out: the shortage is found on the reply, so this error does not mean the
    // module was never asked.
    ASSERT_EQ(icFrames().size(), 1u);

    len = 16;
    EXPECT_EQ(VYMF_RDY_Read(handle, 0, 0, 1, 4, kTransportKey, &serial, data, &len), ZZ_MF_OK);
    EXPECT_EQ(len, 16u);
    EXPECT_EQ(Bytes(data, data + 16), cardBlocks(4, 1));
}

TEST_F(Blocks, KeysGuardTheirGroups)
{
    // Group 1 (blocks 4..7) and group 33 (blocks 144..159) get their own keys.
    changeModule([](zzemu::IcModule& m) {
        m.card.keys[1] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
        m.card.keys[33] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    });
    const char* key1 = "a0a1a2a3a4a5";
    const char* key33 = "010203040506";
    const Bytes before5 = cardBlocks(5, 1);
    // Twenty bytes are one whole block and 4 bytes of the next, so the write below puts 0xC0..0xCF
    // in block 5 and 0xD0..0xD3 at the start of block 6.
    Bytes payload(20);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(0xC0 + i);

    uint32_t serial = 0;
    EXPECT_EQ(VYMF_RDY_Write(handle, 0, 0, 1, 5, kTransportKey, payload.data(), 16, &serial), -zzemu::kIcKeyWrong);
    EXPECT_EQ(serial, 0u);
    EXPECT_EQ(cardBlocks(5, 1), before5) << "a wrong key writes nothing";

    ASSERT_EQ(VYMF_RDY_Write(handle, 1, 1, 2, 5, key1, payload.data(), 20, &serial), ZZ_MF_OK);
    EXPECT_EQ(serial, module().card.serial);
    Bytes expected(payload.begin(), payload.begin() + 16);
    EXPECT_EQ(cardBlocks(5, 1), expected);
    const Bytes block6 = cardBlocks(6, 1);
    EXPECT_EQ(Bytes(block6.begin(), block6.begin() + 4), Bytes(payload.begin() + 16, payload.end()));

    unsigned char data[64];
    std::memset(data, 0xEE, sizeof data);
    uint32_t len = sizeof data;
    serial = 0;
    // key33 is a valid key on this card, but for another group, so it must fail here like an
    // unknown one.
    EXPECT_EQ(VYMF_RDY_Read(handle, 0, 0, 1, 5, key33, &serial, data, &len), -zzemu::kIcKeyWrong);
    EXPECT_EQ(len, sizeof data);
    EXPECT_EQ(data[0], 0xEE);
    EXPECT_EQ(serial, 0u);
    ASSERT_EQ(VYMF_RDY_Read(handle, 0, 0, 1, 5, key1, &serial, data, &len), ZZ_MF_OK);
    EXPECT_EQ(Bytes(data, data + 16), expected);

    // A run from the last block of a group crosses into the next, whose key must fit too.
    len = sizeof data;
    // Block 143 ends group 32, which still has the transport key, but block 144 is in group 33,
    // whose key was changed above.
    EXPECT_EQ(VYMF_RDY_Read(handle, 0, 0, 2, 143, kTransportKey, &serial, data, &len), -zzemu::kIcKeyWrong);
    EXPECT_EQ(VYMF_RDY_Read(handle, 0, 0, 1, 150, key33, &serial, data, &len), ZZ_MF_OK);
}

TEST_F(Blocks, NoCardInTheField)
{
    changeModule([](zzemu::IcModule& m) { m.card.present = false; });
    unsigned char data[16] = {0};
    uint32_t serial = 0, len = 16;
    EXPECT_EQ(VYMF_RDY_Read(handle, 0, 0, 1, 4, kTransportKey, &serial, data, &len), -zzemu::kIcNoCard);
    EXPECT_EQ(VYMF_RDY_Write(handle, 0, 0, 1, 4, kTransportKey, data, 16, &serial), -zzemu::kIcNoCard);
}
