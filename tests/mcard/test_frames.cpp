// SPDX-License-Identifier: Apache-2.0
// The frame each command sends, and what it takes from the module's reply.
#include "mcard_fixture.h"

#include <functional>

// Checks both halves of the card-module commands: the exact frame a call sends, and the values it
// takes out of the reply. The first test ignores the results and compares frames, while the others
// let the emulated module answer and compare the outputs with its state, read through module() and
// set through changeModule(). The last test is one sequence on one card, in which each step relies
// on the state the steps before it left.
class Frames : public CardModule {};

TEST_F(Frames, EveryCommandSendsItsFrame)
{
    unsigned char devNum[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char first = 0, version[6];
    uint16_t type = 0;
    uint32_t serial = 0, answer = 0, length = 64;
    unsigned char blocks[64];
    // Shorter than a block on purpose: the write's frame must end after these three bytes, with no
    // padding.
    const unsigned char payload[3] = {0xDE, 0xAD, 0x01};
    char text[600];
    // FindCard and Halt are spelled out byte by byte, so the table does not rest on buildIcFrame
    // alone. The two flags of the RDY calls share the first data byte: flags 1, 0 give 0x01 and
    // flags 0, 1 give 0x02, followed by count, first block and the six key bytes. The serial
    // 0x9A7C3E15 travels low byte first, as 15 3E 7C 9A.
    struct Case {
        const char* what;
        std::function<int()> call;
        Bytes frame;
    } cases[] = {
        {"SetDevNum", [&] { return VYMF_SetDevNum(handle, devNum); },
         zzemu::buildIcFrame(0x82, {0xCC, 0xCC, 1, 2, 3, 4, 5, 6, 7, 8})},
        {"GetDevNum", [&] { return VYMF_GetDevNum(handle, &first, devNum); }, zzemu::buildIcFrame(0x83)},
        {"GetDevVersionNum", [&] { return VYMF_GetDevVersionNum(handle, version); }, zzemu::buildIcFrame(0x86)},
        {"FindCard",
         [&] { return VYMF_FindCard(handle, ZZ_MF_REQA, &type); },
         {0xAA, 0x00, 0x02, 0x03, 0x26, 0x27, 0xBB}},
        {"AntiCard", [&] { return VYMF_AntiCard(handle, &first, &serial); }, zzemu::buildIcFrame(0x04)},
        {"SelectCard", [&] { return VYMF_SelectCard(handle, 0x9A7C3E15, &answer); },
         zzemu::buildIcFrame(0x05, {0x15, 0x3E, 0x7C, 0x9A})},
        {"Halt", [&] { return VYMF_Halt(handle); }, {0xAA, 0x00, 0x01, 0x06, 0x07, 0xBB}},
        {"RDY_Read", [&] { return VYMF_RDY_Read(handle, 1, 0, 2, 4, "a0a1a2a3a4a5", &serial, blocks, &length); },
         zzemu::buildIcFrame(0x20, {0x01, 2, 4, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5})},
        {"RDY_Write", [&] { return VYMF_RDY_Write(handle, 0, 1, 1, 129, "000102030405", payload, 3, &serial); },
         zzemu::buildIcFrame(0x21, {0x02, 1, 129, 0, 1, 2, 3, 4, 5, 0xDE, 0xAD, 0x01})},
        {"ReadICCardSnr", [&] { return VYMF_ReadICCardSnr(handle, ZZ_MF_WUPA, 1, &serial); },
         zzemu::buildIcFrame(0x25, {0x52, 0x01})},
        {"ReadIDCardSnr", [&] { return VYMF_ReadIDCardSnr(handle, text); }, zzemu::buildIcFrame(0x26)},
        {"ReadIDCardDNCode", [&] { return VYMF_ReadIDCardDNCode(handle, text); },
         zzemu::buildIcFrame(0x29, {0x26, 0x00})},
        {"ReadBankCardNum", [&] { return VYMF_ReadBankCardNum(handle, text, 32); },
         zzemu::buildIcFrame(0x27, {0x24, 0x00})},
    };
    for (const Case& c : cases) {
        emulator.clearFrames();
        c.call(); // the answer does not matter here; a wrong key, say, is still a sent frame
        auto frames = icFrames();
        // An assertion and not an expectation, because the next lines read element 0 of the list.
        ASSERT_EQ(frames.size(), 1u) << c.what;
        EXPECT_EQ(frames[0], c.frame) << c.what;
        EXPECT_TRUE(emulator.frames()[0].checksumOk) << c.what;
    }
}

TEST_F(Frames, RepliesAreTakenApart)
{
    const zzemu::IcModule m = module();
    unsigned char devNum[8] = {0};
    unsigned char first = 0;
    ASSERT_EQ(VYMF_GetDevNum(handle, &first, devNum), ZZ_MF_OK);
    // The reply carries one lead byte and then the eight bytes of the number, and the call splits
    // them between its two outputs.
    EXPECT_EQ(first, m.devNumLead);
    EXPECT_EQ(Bytes(devNum, devNum + 8), Bytes(m.devNum.begin(), m.devNum.end()));

    const unsigned char newNum[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    ASSERT_EQ(VYMF_SetDevNum(handle, newNum), ZZ_MF_OK);
    // Reading the number back from the module shows that it was stored and not merely
    // acknowledged.
    ASSERT_EQ(VYMF_GetDevNum(handle, &first, devNum), ZZ_MF_OK);
    EXPECT_EQ(Bytes(devNum, devNum + 8), Bytes(newNum, newNum + 8));

    // The call fills six characters; the seventh byte is a marker that must survive.
    unsigned char version[7] = {0, 0, 0, 0, 0, 0, 0x77};
    ASSERT_EQ(VYMF_GetDevVersionNum(handle, version), ZZ_MF_OK);
    EXPECT_EQ(Bytes(version, version + 7), (Bytes{'V', '2', '.', '1', '.', '0', 0x77}))
        << "byte 0 of the reply skipped";
}

TEST_F(Frames, CardSearchSelectAndHalt)
{
    // Both values are set here so that the checks below do not depend on the module's defaults.
    changeModule([](zzemu::IcModule& m) {
        m.card.type = 0x0044;
        m.card.selectAnswer = 0x00000020;
    });
    uint16_t type = 0;
    ASSERT_EQ(VYMF_FindCard(handle, ZZ_MF_REQA, &type), ZZ_MF_OK);
    EXPECT_EQ(type, 0x0044);

    unsigned char check = 0;
    uint32_t serial = 0;
    ASSERT_EQ(VYMF_AntiCard(handle, &check, &serial), ZZ_MF_OK);
    EXPECT_EQ(serial, 0x9A7C3E15u) << "little-endian on the wire";
    // The check byte is the XOR of the four serial bytes.
    EXPECT_EQ(check, 0x15 ^ 0x3E ^ 0x7C ^ 0x9A);

    uint32_t answer = 0;
    // A serial that is off by one matches no card, and the failed call must leave answer at 0 for
    // the successful one to fill.
    EXPECT_EQ(VYMF_SelectCard(handle, serial + 1, &answer), -zzemu::kIcNoCard) << "no card with that serial";
    EXPECT_EQ(answer, 0u);
    ASSERT_EQ(VYMF_SelectCard(handle, serial, &answer), ZZ_MF_OK);
    EXPECT_EQ(answer, 0x20u);
    EXPECT_TRUE(module().card.selected);

    // From here on the card is halted. Both searches with REQA must miss it, and the WUPA request
    // at the end finds it and clears the halted state, so these calls cannot be reordered.
    ASSERT_EQ(VYMF_Halt(handle), ZZ_MF_OK);
    EXPECT_TRUE(module().card.halted);
    type = 0;
    EXPECT_EQ(VYMF_FindCard(handle, ZZ_MF_REQA, &type), -zzemu::kIcNoCard) << "a halted card ignores REQA";
    EXPECT_EQ(type, 0);
    uint32_t icSerial = 0;
    EXPECT_EQ(VYMF_ReadICCardSnr(handle, ZZ_MF_REQA, 0, &icSerial), -zzemu::kIcNoCard);
    ASSERT_EQ(VYMF_ReadICCardSnr(handle, ZZ_MF_WUPA, 0, &icSerial), ZZ_MF_OK) << "WUPA wakes it";
    EXPECT_EQ(icSerial, 0x9A7C3E15u);
    EXPECT_FALSE(module().card.halted);
}
