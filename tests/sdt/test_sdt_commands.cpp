// SPDX-License-Identifier: Apache-2.0
// What every SDT command has in common: its frame, and the statuses it passes through
// without touching any output.
#include "foreign_handles.h"
#include "sdt/commhelper.h"
#include "sdt_reader_fixture.h"

#include <functional>

namespace {

// Puts one table of SDT commands through the checks they share: the exact frame sent, failure
// statuses, a wrong checksum and refused handles. A row joins the expected frame and success
// status to a call that takes the handle and an Outputs, so the tests can loop over exports and
// internal operations alike. Faults are pushed into the emulator before the call, and Outputs then
// tells whether any buffer was written. A broken preamble is tried with one command only. Z16
// stands for sixteen zero bytes in the frame texts.
#define Z16 " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "

// Input for the check commands, so that their frames carry zeros where Z16 stands.
unsigned char g_zeros[64] = {0};

// The frame is hex text, decoded by hexBytes when compared. The success status has its own field
// because it is not the same for all: StartFindIDCard ends with 0x9F, the others with 0x90.
struct CommandCase {
    const char* name;
    const char* frame;
    int success;
    bool exported; // internal operations are called without the guard
    std::function<int(void*, Outputs&)> call;
};

// After AA AA AA 96 69 come two length bytes, high byte first, which count everything behind them
// including the check byte. That last byte is the XOR of all bytes from the length on. For
// SetMaxRFByte the length 00 04 covers 61 FF 50 CA, and 00 ^ 04 ^ 61 ^ FF ^ 50 = CA. A new row
// needs both values worked out this way.
const std::vector<CommandCase>& commands()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<CommandCase> cases = {
        {"ResetSAM", "AA AA AA 96 69 00 03 10 FF EC", 0x90, true, [](void* h, Outputs&) { return SDT_ResetSAM(h); }},
        {"GetSAMStatus", "AA AA AA 96 69 00 03 11 FF ED", 0x90, true,
         [](void* h, Outputs&) { return SDT_GetSAMStatus(h); }},
        {"GetSAMID", "AA AA AA 96 69 00 03 12 FF EE", 0x90, true,
         [](void* h, Outputs& o) { return SDT_GetSAMID(h, o.b(0)); }},
        {"GetSAMIDToStr", "AA AA AA 96 69 00 03 12 FF EE", 0x90, true,
         [](void* h, Outputs& o) { return SDT_GetSAMIDToStr(h, o.c(0)); }},
        {"GetSAMCert", "AA AA AA 96 69 00 03 12 FE EF", 0x90, true,
         [](void* h, Outputs& o) { return SDT_GetSAMCert(h, o.b(0), o.l(0)); }},
        {"SetMaxRFByte", "AA AA AA 96 69 00 04 61 FF 50 CA", 0x90, true,
         [](void* h, Outputs&) { return SDT_SetMaxRFByte(h, 0x50); }},
        {"SetLowPower", "AA AA AA 96 69 00 03 62 01 60", 0x90, true,
         [](void* h, Outputs&) { return SDT_SetLowPower(h); }},
        {"StartFindIDCard", "AA AA AA 96 69 00 03 20 01 22", 0x9F, true,
         [](void* h, Outputs& o) { return SDT_StartFindIDCard(h, o.b(0)); }},
        {"SelectIDCard", "AA AA AA 96 69 00 03 20 02 21", 0x90, true,
         [](void* h, Outputs& o) { return SDT_SelectIDCard(h, o.b(0)); }},
        {"ReadBaseMsg", "AA AA AA 96 69 00 03 30 01 32", 0x90, true,
         [](void* h, Outputs& o) { return SDT_ReadBaseMsg(h, o.b(0), o.l(0), o.b(1), o.l(1)); }},
        {"ReadBaseFPMsg", "AA AA AA 96 69 00 03 30 10 23", 0x90, true,
         [](void* h, Outputs& o) { return SDT_ReadBaseFPMsg(h, o.b(0), o.l(0), o.b(1), o.l(1), o.b(2), o.l(2)); }},
        {"ReadChkCode", "AA AA AA 96 69 00 13 30 1A" Z16 "39", 0x90, true,
         [](void* h, Outputs& o) { return SDT_ReadChkCode(h, g_zeros, o.c(0), o.b(1), o.b(2), o.b(3), o.b(4)); }},
        {"ReadChkCodePF", "AA AA AA 96 69 00 13 30 1B" Z16 "38", 0x90, true,
         [](void* h, Outputs& o) {
             return SDT_ReadChkCodePF(h, g_zeros, o.c(0), o.b(1), o.b(2), o.b(3), o.b(4), o.b(5), o.b(6), o.l(0),
                                      o.b(7), o.l(1));
         }},
        {"CheckGender", "AA AA AA 96 69 00 16 30 1E" Z16 "02 00 00 3A", 0x90, true,
         [](void* h, Outputs& o) {
             // Behind the sixteen zeros this item adds 02 and two more bytes, so the length is 2 +
             // 16 + 3 + 1 = 22, or 0x16.
             return SDT_CheckGender(h, g_zeros, ZZ_ITEM_GENDER, g_zeros, o.c(0), o.b(1), o.b(2), o.b(3));
         }},
        {"CheckBirthdate", "AA AA AA 96 69 00 24 30 1E" Z16 "04" Z16 "0E", 0x90, true,
         [](void* h, Outputs& o) {
             // The birthdate item adds 04 and sixteen bytes, which makes the length 2 + 16 + 17 +
             // 1 = 36, or 0x24.
             return SDT_CheckBirthdate(h, g_zeros, ZZ_ITEM_BIRTHDATE, g_zeros, o.c(0), o.b(1), o.b(2), o.b(3));
         }},
        {"ReadBaseMsgBuffer", "AA AA AA 96 69 00 03 30 01 32", 0x90, false,
         [](void* h, Outputs& o) { return CCommHelper::SDT_ReadBaseMsgBuffer(h, o.b(0), &o.rawLen, 0); }},
        {"ReadBaseFPMsgBuffer", "AA AA AA 96 69 00 03 30 10 23", 0x90, false,
         [](void* h, Outputs& o) { return CCommHelper::SDT_ReadBaseFPMsgBuffer(h, o.b(0), &o.rawLen, 0); }},
        {"ReadNewAppMsg", "AA AA AA 96 69 00 03 30 03 30", 0x90, false,
         [](void* h, Outputs& o) { return CCommHelper::SDT_ReadNewAppMsg(h, o.b(0), o.l(0), 0); }},
        {"ReadCardManage", "AA AA AA 96 69 00 03 30 05 36", 0x90, false,
         [](void* h, Outputs& o) { return CCommHelper::SDT_ReadCardManage(h, o.b(0), 0); }},
        {"ReadBaseMsgToFile", "AA AA AA 96 69 00 03 30 01 32", 0x90, false,
         [](void* h, Outputs& o) { return CCommHelper::SDT_ReadBaseMsgToFile(h, o.p(0), o.l(0), o.p(1), o.l(1), 0); }},
        {"ReadBaseFPMsgToFile", "AA AA AA 96 69 00 03 30 10 23", 0x90, false,
         [](void* h, Outputs& o) {
             return CCommHelper::SDT_ReadBaseFPMsgToFile(h, o.p(0), o.l(0), o.p(1), o.l(1), o.p(2), o.l(2), 0);
         }},
    };
    return cases;
}

} // namespace

class SdtCommands : public SdtReader {
protected:
    // Each test starts with a card inserted and selected, so that the reading commands can reach
    // their success status.
    void SetUp() override
    {
        SdtReader::SetUp();
        insertSelected();
    }
};

TEST_F(SdtCommands, EachSendsItsFrameAndSucceeds)
{
    for (const CommandCase& c : commands()) {
        // Drops the frame of the previous row, since onlyFrame looks for a single one.
        emulator.clearFrames();
        Outputs o;
        EXPECT_EQ(c.call(handle, o), c.success) << c.name;
        EXPECT_EQ(onlyFrame(), hexBytes(c.frame)) << c.name;
    }
}

TEST_F(SdtCommands, FailureStatusIsPassedThroughAndNothingIsWritten)
{
    // 0xFF has its top bit set and must come back as 255, not sign-extended to -1.
    for (uint8_t status : {uint8_t(0x31), uint8_t(0xFF)}) {
        for (const CommandCase& c : commands()) {
            zzemu::Fault f(zzemu::FaultKind::FailStatus);
            f.status = status;
            emulator.pushFault(f);
            // Fresh for each row, so that a stray write is reported under the command that made
            // it.
            Outputs o;
            EXPECT_EQ(c.call(handle, o), status) << c.name << " status " << int(status);
            EXPECT_TRUE(o.untouched()) << c.name;
        }
    }
}

TEST_F(SdtCommands, WrongChecksumGives0x10AndNothingIsWritten)
{
    // Internal operations are included: they must report the bad checksum with the same code as
    // the exports.
    for (const CommandCase& c : commands()) {
        emulator.pushFault(zzemu::FaultKind::BadChecksum);
        Outputs o;
        EXPECT_EQ(c.call(handle, o), ZZ_ERR_CHECKSUM) << c.name;
        EXPECT_TRUE(o.untouched()) << c.name;
    }
}

TEST_F(SdtCommands, ExchangeFailureIsPassedThrough)
{
    emulator.pushFault(zzemu::FaultKind::BadPreamble);
    Outputs o;
    EXPECT_EQ(SDT_ReadBaseMsg(handle, o.b(0), o.l(0), o.b(1), o.l(1)), ZZ_EXCHANGE_BAD_REPLY);
    EXPECT_TRUE(o.untouched());
}

TEST_F(SdtCommands, BadHandleIsRefusedAndNothingIsSent)
{
    std::vector<ForeignHandle> bad = foreignHandles();
    // A zeroed record of the right type in valid memory. It must outlive the loops, because bad
    // keeps only its address.
    SDTDeviceHandle closed{};
    bad.push_back({"a closed record the library did not make", &closed});
    for (const ForeignHandle& h : bad) {
        for (const CommandCase& c : commands()) {
            // Internal operations have no guard to refuse a foreign pointer, so only exports are
            // called here.
            if (!c.exported)
                continue;
            Outputs o;
            EXPECT_EQ(c.call(h.value, o), ZZ_ERR_HANDLE) << c.name << " with " << h.what;
            EXPECT_TRUE(o.untouched()) << c.name << " with " << h.what;
        }
    }
    // Frames are not cleared between rows, so this one check covers every handle and command tried
    // above.
    EXPECT_TRUE(emulator.frames().empty());
}
