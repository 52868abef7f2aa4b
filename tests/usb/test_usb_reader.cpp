// SPDX-License-Identifier: Apache-2.0
// A reader on USB: the reader handle over the emulated bulk reader, compared with the
// same virtual reader on a pty, and the USB path's faults.
#include "usb_fixture.h"

#include "sdt/commhelper.h"
#include "support/log_fixture.h"
#include "support/pd_linux.h"
#include "usb_devices.h"

#include <cerrno>
#include <functional>
#include <memory>

using namespace zzemu::usb;

namespace {

// Gives commands with different parameters one shape: a handle goes in, the status comes out.
// Output data is dropped inside the lambdas, because the test that runs them compares only
// statuses.
struct Command {
    const char* name;
    std::function<int(void*)> run;
};

// The order counts: each command runs on whatever state the ones before it left in the reader. A
// new entry must send exactly one frame, which the loop asserts.
const Command kCommands[] = {
    {"ResetSAM", [](void* h) { return SDT_ResetSAM(h); }},
    {"GetSAMStatus", [](void* h) { return SDT_GetSAMStatus(h); }},
    {"GetSAMID",
     [](void* h) {
         unsigned char id[ZZ_SAM_ID_SIZE] = {0};
         return SDT_GetSAMID(h, id);
     }},
    {"GetSAMIDToStr",
     [](void* h) {
         char text[ZZ_SAM_ID_TEXT_SIZE] = {0};
         return SDT_GetSAMIDToStr(h, text);
     }},
    {"GetSAMCert",
     [](void* h) {
         // Static keeps the large buffer off the stack, and it therefore outlives the call, so it
         // is cleared before each use.
         static unsigned char cert[ZZ_SAM_CERT_MAX_SIZE];
         std::memset(cert, 0, sizeof cert);
         unsigned int len = 0;
         return SDT_GetSAMCert(h, cert, &len);
     }},
    {"SetMaxRFByte", [](void* h) { return SDT_SetMaxRFByte(h, 0x50); }},
    {"StartFindIDCard", [](void* h) { return SDT_StartFindIDCard(h, nullptr); }},
    {"SelectIDCard", [](void* h) { return SDT_SelectIDCard(h, nullptr); }},
    {"ReadBaseMsg",
     [](void* h) {
         static unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE];
         unsigned int tl = 0, pl = 0;
         return SDT_ReadBaseMsg(h, text, &tl, photo, &pl);
     }},
    {"ReadBaseFPMsg",
     [](void* h) {
         static unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE], fp[ZZ_BLOCK_MAX_SIZE];
         unsigned int tl = 0, pl = 0, fl = 0;
         return SDT_ReadBaseFPMsg(h, text, &tl, photo, &pl, fp, &fl);
     }},
    {"ReadChkCode",
     [](void* h) {
         // The contents need not be valid for any card. The twin is fed the same frame, so a
         // refusal is as good a comparison as a success.
         unsigned char request[ZZ_VERIFY_REQUEST_SIZE] = {1, 2, 3};
         char f1[ZZ_VERIFY_FIELD1_SIZE] = {0};
         unsigned char f2[ZZ_CHK_FIELD2_SIZE] = {0}, f3[ZZ_CHK_FIELD3_SIZE] = {0}, f4[ZZ_CHK_FIELD4_SIZE] = {0},
                       f5[ZZ_CHK_FIELD5_SIZE] = {0};
         return SDT_ReadChkCode(h, request, f1, f2, f3, f4, f5);
     }},
    {"CheckGender",
     [](void* h) {
         unsigned char request[ZZ_VERIFY_REQUEST_SIZE] = {4, 5};
         unsigned char value[ZZ_GENDER_VALUE_SIZE] = {'1', 0};
         char f1[ZZ_VERIFY_FIELD1_SIZE] = {0};
         unsigned char f2[ZZ_GENDER_FIELD2_SIZE] = {0}, f3[ZZ_CHECK_FIELD3_SIZE] = {0}, f4[ZZ_CHECK_FIELD4_SIZE] = {0};
         return SDT_CheckGender(h, request, ZZ_ITEM_GENDER, value, f1, f2, f3, f4);
     }},
    {"SetLowPower", [](void* h) { return SDT_SetLowPower(h); }},
};

// Copies out the raw bytes of the recorded host frames, so that they can be replayed into another
// reader.
std::vector<std::vector<uint8_t>> hostFrames(const zzemu::Emulator& e)
{
    std::vector<std::vector<uint8_t>> out;
    for (const zzemu::RecordedFrame& f : e.frames())
        out.push_back(f.bytes);
    return out;
}

} // namespace

// Keeps an SDT reader handle open over the emulated USB reader. Tests that close or replace the
// handle must leave it null or valid, because TearDown closes whatever is there.
class UsbReaderHandle : public UsbTest {
protected:
    void SetUp() override
    {
        UsbTest::SetUp();
        _XUSBDevice rec = record(0x0400, 0xC35A, "ZZ0001");
        handle = SDT_OpenDevice(&rec);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override
    {
        if (handle != nullptr)
            SDT_CloseDevice(handle);
        UsbTest::TearDown();
    }
    // Goes one layer below the SDT functions, sending command 0x11 with parameter 0xFF. The return
    // value is the result of the exchange, and the reader's own status is found apart from it in
    // recv.sw3.
    int exchange(_SDTRecvData& recv)
    {
        _SDTSendData send;
        send.cmd = 0x11;
        send.para = 0xFF;
        return CCommHelper::SDT_SendCommand(handle, &send, &recv, 0);
    }
    zzemu::Emulator emulator;
    UsbReader reader{emulator, 1, 2, std::string("ZZ0001")};
    void* handle = nullptr;
};

// Every command over USB gets the reply the virtual reader gives its frame: a twin
// reader fed the frames the host sent answers with the status each command returned.
TEST_F(UsbReaderHandle, EveryCommandGetsTheVirtualReadersReply)
{
    // The twin is fed directly and has no USB in between. It gets the same frames in the same
    // order, so its state keeps step with the reader under test.
    zzemu::Emulator twin;
    for (const Command& c : kCommands) {
        // Leaves only this command's frame in the record, which the count of 1 below relies on.
        emulator.clearFrames();
        const int result = c.run(handle);
        const auto frames = hostFrames(emulator);
        ASSERT_EQ(frames.size(), 1u) << c.name;
        std::vector<uint8_t> reply;
        // The twin may answer in several chunks, so they are joined before a byte is picked by
        // position.
        for (const zzemu::OutChunk& chunk : twin.feed(frames[0].data(), frames[0].size()))
            reply.insert(reply.end(), chunk.bytes.begin(), chunk.bytes.end());
        // Byte 9 is the third status byte: 5 bytes of preamble and 2 of length come first, then
        // SW1 at 7, SW2 at 8 and SW3 at 9. A reply shorter than 10 bytes would make that index
        // invalid.
        ASSERT_GE(reply.size(), 10u) << c.name;
        EXPECT_EQ(result, reply[9]) << c.name << ": the reply's status byte";
    }
}

TEST_F(UsbReaderHandle, SamIdentityOverUsb)
{
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_SW_SUCCESS);
    unsigned char id[ZZ_SAM_ID_SIZE] = {0};
    EXPECT_EQ(SDT_GetSAMID(handle, id), ZZ_SW_SUCCESS);
    // The expected id is read from the virtual reader's own data, so the test holds for any id it
    // is set up with.
    const auto samId = emulator.withReader([](zzemu::VirtualReader& r) { return r.sam.id; });
    EXPECT_EQ(std::vector<uint8_t>(id, id + 16), std::vector<uint8_t>(samId.begin(), samId.end()));
}

TEST_F(UsbReaderHandle, ReplySplitOverSeveralTransfers)
{
    traceOn();
    zzemu::Fault f(zzemu::FaultKind::InParts);
    f.parts = 4;
    f.pauseMs = 20;
    emulator.pushFault(f);
    _SDTRecvData recv;
    EXPECT_EQ(exchange(recv), 0);
    EXPECT_EQ(recv.sw3, ZZ_SW_SUCCESS);
    const std::string log = takeLog();
    size_t reads = 0;
    // Counts the dump lines of reads that brought data. Reads that ended empty are logged as
    // read:0 and skipped, since a pause between parts may produce some.
    for (size_t at = log.find("\nread:"); at != std::string::npos; at = log.find("\nread:", at + 1))
        if (log.compare(at, 8, "\nread:0\n") != 0)
            ++reads;
    // Each of the four parts arrives in its own transfer, so fewer reads would mean that the reply
    // was not split.
    EXPECT_GE(reads, 4u) << log;
}

TEST_F(UsbReaderHandle, FirstWriteMovingNothingIsRetriedAfterReset)
{
    // Nothing of the failed write reached the reader, so sending the frame again cannot make it
    // run a command twice. The two OUT transfers are the failure and the repeat.
    reader.failWrites(1, -EPIPE);
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_SW_SUCCESS);
    EXPECT_EQ(reader.counters().resets, 1u);
    EXPECT_EQ(reader.counters().outUrbs, 2u);

    // Now the repeat fails as well and the caller learns that the command was not sent. The
    // counters continue from above: 1 + 1 resets and 2 + 2 transfers.
    reader.failWrites(2, -EPIPE);
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_EXCHANGE_NOT_SENT);
    EXPECT_EQ(reader.counters().resets, 2u) << "one reset, one retry, no more";
    EXPECT_EQ(reader.counters().outUrbs, 4u);
}

TEST_F(UsbReaderHandle, SilentReaderAndBadReplies)
{
    emulator.pushFault(zzemu::FaultKind::Silence);
    const uint32_t t0 = GetTickCount();
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_EXCHANGE_NO_REPLY);
    const uint32_t took = GetTickCount() - t0;
    // The reader has 2000 ms for the start of its reply. The upper bound leaves room for overhead
    // but not for a second wait.
    EXPECT_GE(took, 2000u);
    EXPECT_LT(took, 2600u);

    emulator.pushFault(zzemu::FaultKind::BadPreamble);
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_EXCHANGE_BAD_REPLY);
    // Each fault affects one command. This success shows that the bad reply left nothing behind
    // that would disturb the next exchange.
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_SW_SUCCESS);

    zzemu::Fault noStatus(zzemu::FaultKind::DeclaredShorter);
    noStatus.count = 2; // below the four bytes of SW1, SW2, SW3 and checksum
    emulator.pushFault(noStatus);
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_EXCHANGE_BAD_REPLY);
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_SW_SUCCESS);
}

TEST_F(UsbReaderHandle, ReplyLargerThanTheReceiveAreaIsNeverStored)
{
    // A frame that declares 8000 bytes, delivered as two transfers of 5000: the second no
    // longer fits the 8192-byte area.
    emulator.pushFault(zzemu::FaultKind::Silence);
    std::vector<uint8_t> part(5000, 0x11);
    // The length field counts what follows the 7 header bytes: 8000 - 7 = 7993, sent high byte
    // first as 0x1F 0x39. The declared frame would fit the area; the 10000 bytes delivered do not.
    const uint8_t header[] = {0xAA, 0xAA, 0xAA, 0x96, 0x69, uint8_t((8000 - 7) >> 8), uint8_t((8000 - 7) & 0xFF)};
    std::copy(std::begin(header), std::end(header), part.begin());
    reader.queueIn(0x81, part);
    reader.queueIn(0x81, std::vector<uint8_t>(5000, 0x22));
    _SDTRecvData recv;
    // A reply that cannot be stored is reported just like a missing one, so callers cannot tell
    // the two apart by the code.
    EXPECT_EQ(exchange(recv), ZZ_EXCHANGE_NO_REPLY);

    zzemu::Fault f(zzemu::FaultKind::OversizeLength);
    f.count = 9000;
    emulator.pushFault(f);
    EXPECT_EQ(exchange(recv), ZZ_EXCHANGE_NO_REPLY);
}

// The rest of a refused reply, still queued on the device, is drained with it: the next
// command reads its own answer, not that rest.
TEST_F(UsbReaderHandle, RestOfARefusedReplyIsDrainedBeforeTheNextCommand)
{
    emulator.pushFault(zzemu::FaultKind::Silence);
    // The field 0x7FF0 is 32752, and the 7 header bytes make 32759.
    std::vector<uint8_t> head{0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x7F, 0xF0}; // declares 32759 bytes
    head.resize(1000, 0x11);
    reader.queueIn(0x81, head);
    // Together with the head these are 7000 bytes, which would fit the receive area, so it is the
    // declared length that gets the reply refused.
    reader.queueIn(0x81, std::vector<uint8_t>(3000, 0x22));
    reader.queueIn(0x81, std::vector<uint8_t>(3000, 0x33));
    _SDTRecvData recv;
    EXPECT_EQ(exchange(recv), ZZ_EXCHANGE_NO_REPLY);
    // If the queued blocks were still there, this command would read 0x22 bytes where the preamble
    // belongs and fail.
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_SW_SUCCESS);
}

TEST_F(UsbReaderHandle, CloseAndStaleHandle)
{
    EXPECT_EQ(SDT_CloseDevice(handle), 0);
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_ERR_HANDLE);
    // Closing twice is reported as a bad handle, and using the closed handle gives the same code.
    EXPECT_EQ(SDT_CloseDevice(handle), ZZ_ERR_HANDLE);
    // Cleared before the reopen, so that TearDown does not close the stale handle if the assertion
    // below ends the test.
    handle = nullptr;
    // the device is free again
    _XUSBDevice rec = record(0x0400, 0xC35A, "ZZ0001");
    handle = SDT_OpenDevice2(&rec, "/dev/does-not-exist", 9600);
    ASSERT_NE(handle, nullptr) << "a device record opens USB and ignores the port";
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_SW_SUCCESS);
}

// Pulling the cable under an open handle: the device goes while the host still holds its
// node open, and comes back at the same address.
TEST_F(UsbTest, ReaderUnpluggedUnderItsHandleAndPluggedInAgain)
{
    zzemu::Emulator emulator;
    // Held by pointer so that the device can be removed in mid-test. The emulator stays, as a
    // reader's inner state would outlast its cable.
    auto reader = std::make_unique<UsbReader>(emulator, 1, 2, std::string("PLUG1"));
    _XUSBDevice rec = record(0x0400, 0xC35A, "PLUG1");
    void* handle = SDT_OpenDevice(&rec);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_SW_SUCCESS);

    reader.reset();
    // The write fails, and so does its single retry, so the command counts as not sent and not as
    // unanswered.
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_EXCHANGE_NOT_SENT);
    // Closing has to succeed without the device, or the handle could not be released after an
    // unplug.
    EXPECT_EQ(SDT_CloseDevice(handle), 0);

    reader = std::make_unique<UsbReader>(emulator, 1, 2, std::string("PLUG1"));
    // The old record still fits because serial and ids are the same. A new handle is needed, since
    // the first belonged to the device that went away.
    handle = SDT_OpenDevice(&rec);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_SW_SUCCESS);
    EXPECT_EQ(SDT_CloseDevice(handle), 0);
}

TEST_F(UsbTest, EnumAndOpenExports)
{
    logtest::StdoutCapture none;
    _XUSBDevice list[2] = {};
    EXPECT_EQ(SDT_EnumDevice(list, 2), 0);
    // The export prints its result even when nothing is found, and nothing else may appear on
    // stdout.
    EXPECT_EQ(none.text(), "XUSBDevAPI_EnumDevice ret=0\r\n");

    zzemu::Emulator e1, e2;
    UsbReader r1(e1, 1, 2, std::string("A1"));
    UsbReader r2(e2, 1, 3, std::string("A2"));
    Ch34xBridge other(1, 4);
    logtest::StdoutCapture two;
    EXPECT_EQ(SDT_EnumDevice(list, 2), 2);
    EXPECT_EQ(two.text(), "XUSBDevAPI_EnumDevice ret=2\r\n");
    EXPECT_EQ(SDT_OpenDevice(nullptr), nullptr);
    _XUSBDevice byAddress = list[1];
    // The stored serial is replaced by "0", so the reader must be found by the bus and address
    // that enumeration recorded.
    std::strcpy(byAddress.serialNumber, "0");
    void* h = SDT_OpenDevice(&byAddress);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(SDT_GetSAMStatus(h), ZZ_SW_SUCCESS);
    // The order of the list is not assumed. Address 2 belongs to r1 on e1, otherwise it is r2 on
    // e2, and the frame must have reached that reader's emulator.
    EXPECT_EQ((byAddress.device_address == 2 ? e1 : e2).frames().size(), 1u);
    EXPECT_EQ(SDT_CloseDevice(h), 0);
    _XUSBDevice wrongIds = list[0];
    // Serial, bus and address still name a reader that is present, so the refusal shows that the
    // ids must match too.
    wrongIds.pid = 0x1111;
    EXPECT_EQ(SDT_OpenDevice(&wrongIds), nullptr);
}
