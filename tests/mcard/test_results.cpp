// SPDX-License-Identifier: Apache-2.0
// Every result code of the card-module commands, and the guard in front of them.
#include "foreign_handles.h"
#include "mcard_fixture.h"
#include "sdt/commhelper.h"
#include "sdt/serial_channel.h"
#include "timing.h"

#include <cstring>
#include <functional>
#include <future>

using zzemu::Fault;
using zzemu::FaultKind;

namespace {

// One call of each of the thirteen exports with valid arguments.
std::vector<std::pair<const char*, std::function<int(void*)>>> allExports()
{
    // The arguments are static because the returned callables run after this function has ended;
    // the lambdas use them without a capture. All the calls share them, so their contents say
    // nothing about a single call and the tests look at the return codes.
    static unsigned char bytes[64];
    static char text[600];
    static uint16_t type;
    static uint32_t serial, length;
    // Set again each time the list is built, because RDY_Read takes it as the buffer's capacity
    // and may change it.
    length = sizeof bytes;
    return {
        {"SetDevNum", [](void* h) { return VYMF_SetDevNum(h, bytes); }},
        {"GetDevNum", [](void* h) { return VYMF_GetDevNum(h, bytes, bytes + 1); }},
        {"GetDevVersionNum", [](void* h) { return VYMF_GetDevVersionNum(h, bytes); }},
        {"FindCard", [](void* h) { return VYMF_FindCard(h, ZZ_MF_REQA, &type); }},
        {"AntiCard", [](void* h) { return VYMF_AntiCard(h, bytes, &serial); }},
        {"SelectCard", [](void* h) { return VYMF_SelectCard(h, 1, &serial); }},
        {"Halt", [](void* h) { return VYMF_Halt(h); }},
        {"RDY_Read", [](void* h) { return VYMF_RDY_Read(h, 0, 0, 1, 4, kTransportKey, &serial, bytes, &length); }},
        {"RDY_Write", [](void* h) { return VYMF_RDY_Write(h, 0, 0, 1, 4, kTransportKey, bytes, 16, &serial); }},
        {"ReadICCardSnr", [](void* h) { return VYMF_ReadICCardSnr(h, ZZ_MF_REQA, 0, &serial); }},
        {"ReadIDCardSnr", [](void* h) { return VYMF_ReadIDCardSnr(h, text); }},
        {"ReadIDCardDNCode", [](void* h) { return VYMF_ReadIDCardDNCode(h, text); }},
        {"ReadBankCardNum", [](void* h) { return VYMF_ReadBankCardNum(h, text, 32); }},
    };
}

// A channel that must never be used.
class UntouchableChannel : public Channel {
public:
    // Counts the calls to each method that would use or close the line; byteTimeNs just reports a
    // number and is left out. A count of 0 therefore means that no traffic was attempted.
    int calls = 0;
    int writeFrame(const uint8_t*, int) override { return ++calls, 0; }
    int readSome(uint8_t*, int) override { return ++calls, 0; }
    void awaitReply(int, unsigned) override { ++calls; }
    void settle(int, unsigned) override { ++calls; }
    uint32_t byteTimeNs() const override { return 0; }
    void dropUntilQuiet(unsigned) override { ++calls; }
    int close() override { return ++calls, 0; }
};

} // namespace

// Runs the whole list of exports against three kinds of handle in turn: values that were never
// handles, an open handle on a USB channel, and that same handle once closed. The USB case has a
// code of its own, while the other two share ZZ_ERR_HANDLE.
TEST(CardModuleGuard, RefusesBadAndUsbHandles)
{
    // Two of these values point to blocks that start with a validity word, so checking that word
    // alone would not be enough to refuse them.
    for (const ForeignHandle& h : foreignHandles())
        for (auto& [what, call] : allExports())
            EXPECT_EQ(call(h.value), ZZ_ERR_HANDLE) << what << " with " << h.what;

    // The handle takes over the channel, so the test must not delete it.
    auto* channel = new UntouchableChannel;
    auto* usb = static_cast<SDTDeviceHandle*>(SDT_AdoptChannel(channel, SDT_CHANNEL_USB));
    ASSERT_NE(usb, nullptr);
    pthread_mutex_lock(&usb->mutex); // the USB refusal must not wait for the lock
    for (auto& [what, call] : allExports()) {
        // The call runs on a thread of its own while this one holds the mutex, so a call that
        // waits for the lock shows up as a timeout after two seconds. c = call makes a copy
        // because C++17 does not let a lambda capture a structured binding by name.
        auto usbResult = std::async(std::launch::async, [&, c = call] { return c(usb); });
        ASSERT_EQ(usbResult.wait_for(std::chrono::seconds(2)), std::future_status::ready) << what;
        EXPECT_EQ(usbResult.get(), ZZ_MF_ERR_USB) << what;
    }
    pthread_mutex_unlock(&usb->mutex);
    // Has to be read before the close, which counts as a call itself and then deletes the channel.
    EXPECT_EQ(channel->calls, 0);

    ASSERT_EQ(SDT_CloseDevice(usb), 0); // deletes the channel
    // The pointer still has its old value but no longer stands for an open handle, so the answer
    // changes from the USB code to the handle code.
    for (auto& [what, call] : allExports())
        EXPECT_EQ(call(usb), ZZ_ERR_HANDLE) << what << " after the close";
}

TEST(CardModuleSend, UnwritablePortGivesMinusSeven)
{
    // A serial channel whose port never opened: every write fails.
    auto* channel = new SerialChannel("", 115200);
    ASSERT_FALSE(channel->isOpen());
    void* h = SDT_AdoptChannel(channel, SDT_CHANNEL_SERIAL);
    ASSERT_NE(h, nullptr);
    int r = 0;
    // The send error comes only after about two seconds. The limits catch a call that gives up at
    // once as well as one that goes on trying for much longer.
    const long ms = elapsedMs([&] { r = VYMF_Halt(h); });
    EXPECT_EQ(r, ZZ_MF_ERR_SEND);
    EXPECT_GE(ms, 1950);
    EXPECT_LE(ms, 3000);
    EXPECT_EQ(SDT_CloseDevice(h), 0);
}

class Results : public CardModule {};

TEST_F(Results, BadArgumentsAreRefusedBeforeSending)
{
    unsigned char b[64];
    char text[64];
    uint16_t type;
    uint32_t serial, len = 64, zero = 0;
    const char* key = kTransportKey;
    // Each row spoils one argument and keeps the others valid, so a refusal can be traced to that
    // argument. The rows with count 5 start at block 3 for this reason: a run may start on the
    // last block of a group, so the range rule has no objection and the count alone is at fault.
    struct Case {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"SetDevNum number", [&] { return VYMF_SetDevNum(handle, nullptr); }},
        {"GetDevNum first", [&] { return VYMF_GetDevNum(handle, nullptr, b); }},
        {"GetDevNum number", [&] { return VYMF_GetDevNum(handle, b, nullptr); }},
        {"GetDevVersionNum version", [&] { return VYMF_GetDevVersionNum(handle, nullptr); }},
        {"FindCard cardType", [&] { return VYMF_FindCard(handle, ZZ_MF_REQA, nullptr); }},
        {"FindCard request", [&] { return VYMF_FindCard(handle, 0x41, &type); }},
        {"AntiCard first", [&] { return VYMF_AntiCard(handle, nullptr, &serial); }},
        {"AntiCard serial", [&] { return VYMF_AntiCard(handle, b, nullptr); }},
        {"SelectCard answer", [&] { return VYMF_SelectCard(handle, 1, nullptr); }},
        {"RDY_Read flag1", [&] { return VYMF_RDY_Read(handle, 2, 0, 1, 4, key, &serial, b, &len); }},
        {"RDY_Read flag2", [&] { return VYMF_RDY_Read(handle, 0, 2, 1, 4, key, &serial, b, &len); }},
        {"RDY_Read count 0", [&] { return VYMF_RDY_Read(handle, 0, 0, 0, 4, key, &serial, b, &len); }},
        {"RDY_Read count 5", [&] { return VYMF_RDY_Read(handle, 0, 0, 5, 3, key, &serial, b, &len); }},
        {"RDY_Read key", [&] { return VYMF_RDY_Read(handle, 0, 0, 1, 4, nullptr, &serial, b, &len); }},
        {"RDY_Read serial", [&] { return VYMF_RDY_Read(handle, 0, 0, 1, 4, key, nullptr, b, &len); }},
        {"RDY_Read blockData", [&] { return VYMF_RDY_Read(handle, 0, 0, 1, 4, key, &serial, nullptr, &len); }},
        {"RDY_Read length", [&] { return VYMF_RDY_Read(handle, 0, 0, 1, 4, key, &serial, b, nullptr); }},
        {"RDY_Read capacity 0", [&] { return VYMF_RDY_Read(handle, 0, 0, 1, 4, key, &serial, b, &zero); }},
        {"RDY_Write flag1", [&] { return VYMF_RDY_Write(handle, 2, 0, 1, 4, key, b, 16, &serial); }},
        {"RDY_Write flag2", [&] { return VYMF_RDY_Write(handle, 0, 3, 1, 4, key, b, 16, &serial); }},
        {"RDY_Write count 0", [&] { return VYMF_RDY_Write(handle, 0, 0, 0, 4, key, b, 16, &serial); }},
        {"RDY_Write count 5", [&] { return VYMF_RDY_Write(handle, 0, 0, 5, 3, key, b, 16, &serial); }},
        {"RDY_Write key", [&] { return VYMF_RDY_Write(handle, 0, 0, 1, 4, nullptr, b, 16, &serial); }},
        {"RDY_Write blockData", [&] { return VYMF_RDY_Write(handle, 0, 0, 1, 4, key, nullptr, 16, &serial); }},
        {"RDY_Write serial", [&] { return VYMF_RDY_Write(handle, 0, 0, 1, 4, key, b, 16, nullptr); }},
        {"RDY_Write dataLength 0", [&] { return VYMF_RDY_Write(handle, 0, 0, 1, 4, key, b, 0, &serial); }},
        {"RDY_Write dataLength 246",
         [&] {
             // One byte too many for a frame: command, flags, count and block take 4 bytes and the
             // key 6, and 10 + 246 = 256 does not fit the one-byte length. 245 would give 255.
             static unsigned char big[246];
             return VYMF_RDY_Write(handle, 0, 0, 1, 4, key, big, 246, &serial);
         }},
        {"ReadICCardSnr request", [&] { return VYMF_ReadICCardSnr(handle, 0x27, 0, &serial); }},
        {"ReadICCardSnr option", [&] { return VYMF_ReadICCardSnr(handle, ZZ_MF_REQA, 2, &serial); }},
        {"ReadICCardSnr serial", [&] { return VYMF_ReadICCardSnr(handle, ZZ_MF_REQA, 0, nullptr); }},
        {"ReadIDCardSnr text", [&] { return VYMF_ReadIDCardSnr(handle, nullptr); }},
        {"ReadIDCardDNCode text", [&] { return VYMF_ReadIDCardDNCode(handle, nullptr); }},
        {"ReadBankCardNum digits", [&] { return VYMF_ReadBankCardNum(handle, nullptr, 32); }},
        {"ReadBankCardNum capacity 0", [&] { return VYMF_ReadBankCardNum(handle, text, 0); }},
        {"ReadBankCardNum capacity -1", [&] { return VYMF_ReadBankCardNum(handle, text, -1); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), ZZ_MF_ERR_ARG) << c.what;
    // Checked once after all the rows, because frames accumulate: a frame sent by any one of them
    // would show here.
    EXPECT_TRUE(icFrames().empty());
}

TEST_F(Results, KeyTextMustBeTwelveHexDigits)
{
    unsigned char b[64];
    uint32_t serial = 0, len = 64;
    // One digit short, one too many, a letter outside the hex range, no text, and a space inside
    // twelve characters. A null key is a different case and gives the argument error, as the test
    // above shows.
    for (const char* key : {"FFFFFFFFFFF", "FFFFFFFFFFFFF", "FFFFFFFFFFFG", "", "FF FFFFFFFFF"}) {
        EXPECT_EQ(VYMF_RDY_Read(handle, 0, 0, 1, 4, key, &serial, b, &len), ZZ_MF_ERR_KEY) << key;
        EXPECT_EQ(VYMF_RDY_Write(handle, 0, 0, 1, 4, key, b, 16, &serial), ZZ_MF_ERR_KEY) << key;
    }
    EXPECT_TRUE(icFrames().empty());
}

TEST_F(Results, ByteArgumentsAreTakenAsTheirLowEightBits)
{
    unsigned char b[64];
    uint32_t serial = 0, len = 64;
    // Cut to eight bits, the arguments become flags 0 and 1, count 2 and block 4, which is the
    // frame expected below. The range checks must therefore look at the reduced values, since
    // 0x201 taken whole would be refused as a flag.
    EXPECT_EQ(VYMF_RDY_Read(handle, 0x100, 0x201, 0x102, 0x304, kTransportKey, &serial, b, &len), ZZ_MF_OK);
    ASSERT_EQ(icFrames().size(), 1u);
    EXPECT_EQ(icFrames()[0], zzemu::buildIcFrame(0x20, {0x02, 2, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // 0x126 becomes 0x26, the value of ZZ_MF_REQA, and 0x100 becomes option 0.
    EXPECT_EQ(VYMF_ReadICCardSnr(handle, 0x126, 0x100, &serial), ZZ_MF_OK);
}

TEST_F(Results, ModuleFailuresGiveTheirCodes)
{
    // Status 1 is the failure status and the first data byte its code, returned negated: 0x14
    // gives -20 and 0xFF gives -255, with later bytes ignored. Code 0 has no negative form and
    // would be lost as an error, so it is reported like a failure without data.
    struct Case {
        const char* what;
        Fault fault;
        int result;
    } cases[] = {
        {"failure with a code", replyWith(1, {0x14}), -20},
        {"failure with code 255 and more data", replyWith(1, {0xFF, 0x01}), -255},
        {"failure without data", replyWith(1, {}), ZZ_MF_ERR_NO_DATA},
        {"failure with code 0 is still a failure", replyWith(1, {0x00}), ZZ_MF_ERR_NO_DATA},
        {"wrong BCC", Fault{FaultKind::BadChecksum}, ZZ_MF_ERR_BCC},
        {"any status but 1 is success", replyWith(0x02, {0x44, 0x00}), ZZ_MF_OK},
    };
    for (const Case& c : cases) {
        pushFault(c.fault);
        // A marker that no reply here contains, so an output written on a failure is noticed. The
        // successful row sends 0x44 0x00, low byte first, which makes 0x0044.
        uint16_t type = 0x7777;
        EXPECT_EQ(VYMF_FindCard(handle, ZZ_MF_REQA, &type), c.result) << c.what;
        EXPECT_EQ(type, c.result == ZZ_MF_OK ? 0x0044 : 0x7777) << c.what << ": outputs only on success";
    }
}

TEST_F(Results, ShortSuccessRepliesCopyNothing)
{
    unsigned char b[64];
    char text[64];
    uint16_t type;
    uint32_t serial, len;
    // needs counts the reply bytes after the status: 9 for GetDevNum are the lead byte and the
    // eight of the number, 7 for GetDevVersionNum are a skipped byte and six characters, and 5 for
    // AntiCard are the check byte and the serial. RDY_Read needs its 4 serial bytes before any
    // block data. ReadIDCardDNCode has no row because an empty code is a success there.
    struct Case {
        const char* what;
        size_t needs; // reply data bytes the command takes
        std::function<int()> call;
    } cases[] = {
        {"GetDevNum", 9, [&] { return VYMF_GetDevNum(handle, b, b + 1); }},
        {"GetDevVersionNum", 7, [&] { return VYMF_GetDevVersionNum(handle, b); }},
        {"FindCard", 2, [&] { return VYMF_FindCard(handle, ZZ_MF_REQA, &type); }},
        {"AntiCard", 5, [&] { return VYMF_AntiCard(handle, b, &serial); }},
        {"SelectCard", 4, [&] { return VYMF_SelectCard(handle, 1, &serial); }},
        {"RDY_Read", 4, [&] { return VYMF_RDY_Read(handle, 0, 0, 1, 4, kTransportKey, &serial, b, &(len = 64)); }},
        {"RDY_Write", 4, [&] { return VYMF_RDY_Write(handle, 0, 0, 1, 4, kTransportKey, b, 16, &serial); }},
        {"ReadICCardSnr", 5, [&] { return VYMF_ReadICCardSnr(handle, ZZ_MF_REQA, 0, &serial); }},
        {"ReadIDCardSnr", 8, [&] { return VYMF_ReadIDCardSnr(handle, text); }},
        {"ReadBankCardNum", 1, [&] { return VYMF_ReadBankCardNum(handle, text, 32); }},
    };
    for (const Case& c : cases) {
        // The outputs are shared by all the rows, so the markers are put back before each call;
        // otherwise a value left by one row could hide or fake a write in the next.
        std::memset(b, 0x5A, sizeof b);
        std::memset(text, 0x5A, sizeof text);
        type = 0x5A5A;
        serial = 0x5A5A5A5A;
        // One byte fewer than needed, which for the bank card means no data at all. The filler
        // 0x11 differs from the marker 0x5A, so even a partial copy would be seen.
        pushFault(replyWith(0, Bytes(c.needs - 1, 0x11)));
        EXPECT_EQ(c.call(), ZZ_MF_ERR_NO_DATA) << c.what;
        EXPECT_EQ(type, 0x5A5A) << c.what;
        EXPECT_EQ(serial, 0x5A5A5A5Au) << c.what;
        EXPECT_EQ(b[0], 0x5A) << c.what;
        EXPECT_EQ(b[1], 0x5A) << c.what;
        EXPECT_EQ(text[0], c.needs == 1 ? 0 : 0x5A) << c.what << " (bank digits are cleared first)";
    }
}

TEST_F(Results, SilenceAndCutRepliesTimeOut)
{
    // A frame begins with 0xAA, a reserved byte and LEN, so a reply cut to three bytes still tells
    // how much should follow, while one cut to two does not. Both must end as a partial reply,
    // unlike silence, which has its own code.
    Fault cutAfterLen;
    cutAfterLen.kind = FaultKind::CutShort;
    cutAfterLen.count = 3;
    Fault cutBeforeLen = cutAfterLen;
    cutBeforeLen.count = 2;
    struct Case {
        const char* what;
        Fault fault;
        int result;
    } cases[] = {
        {"silence", Fault{FaultKind::Silence}, ZZ_MF_ERR_NO_REPLY},
        {"cut after LEN", cutAfterLen, ZZ_MF_ERR_PARTIAL},
        {"cut before LEN", cutBeforeLen, ZZ_MF_ERR_PARTIAL},
    };
    for (const Case& c : cases) {
        pushFault(c.fault);
        uint16_t type = 0x7777;
        int r = 0;
        const long ms = elapsedMs([&] { r = VYMF_FindCard(handle, ZZ_MF_REQA, &type); });
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(type, 0x7777) << c.what;
        // The wait lasts about one second in all three cases: a reply that has started neither
        // ends it early nor makes it longer.
        EXPECT_GE(ms, 990) << c.what;
        EXPECT_LE(ms, 1300) << c.what;
    }
}

TEST_F(Results, ReplyInPiecesIsCollectedWithinOneSecond)
{
    // The reply to GetDevNum has 9 data bytes and 6 around them, 15 in all. With 14 pauses of 20
    // ms it takes about 280 ms, well inside the second.
    Fault slow;
    slow.kind = FaultKind::ByteByByte;
    slow.pauseMs = 20; // 15 bytes
    pushFault(slow);
    unsigned char first = 0, num[8] = {0};
    EXPECT_EQ(VYMF_GetDevNum(handle, &first, num), ZZ_MF_OK);
    // The last byte of the number is compared because it arrives near the end of the reply, so a
    // collection that stopped early would miss it.
    EXPECT_EQ(num[7], module().devNum[7]);

    // The second counts from the first attempt: bytes that keep coming do not extend it. It
    // ends at the first byte past it and the line's drain after, which a loaded machine
    // under a sanitizer stretches; taking every byte would take 2.1 s.
    slow.pauseMs = 150; // 15 bytes over 2.1 s
    pushFault(slow);
    int r = 0;
    const long ms = elapsedMs([&] { r = VYMF_GetDevNum(handle, &first, num); });
    // The code shows that bytes had arrived when time ran out; the limit on the next line shows
    // that the call did not stay for the rest of them.
    EXPECT_EQ(r, ZZ_MF_ERR_PARTIAL);
    EXPECT_LE(ms, 1000 + zztest::slackMs(500));
}
