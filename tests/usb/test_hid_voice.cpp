// SPDX-License-Identifier: Apache-2.0
// HID device access and the voice prompts against the emulated voice unit.
#include "usb_fixture.h"

#include "descriptors.h"
#include "support/pd_linux.h"
#include "transport/xhidapi.h"
#include "usb_devices.h"

#include <cerrno>
#include <libusb.h>

using namespace zzemu::usb;

// Holds one voice unit and the record that enumeration made of it. No handle is kept here, so each
// test opens and closes its own, at the point where its trace should begin or end.
class HidUnit : public UsbTest {
protected:
    void SetUp() override
    {
        UsbTest::SetUp();
        rec = record(0x0416, 0x5400, "");
        // Enumeration overwrites rec with what it found, so the tests open the unit through a
        // record the library filled in itself.
        ASSERT_EQ(XHIDUSB_EnumDevice(0x0416, 0x5400, &rec, 1), 1);
    }
    std::vector<uint8_t> report(uint8_t b0, uint8_t b1, uint8_t b2)
    {
        // Reports have a fixed size of 64 bytes; whatever follows the three given bytes is zero.
        std::vector<uint8_t> r(64, 0);
        r[0] = b0;
        r[1] = b1;
        r[2] = b2;
        return r;
    }
    VoiceUnit unit{1, 9};
    _XUSBDevice rec{};
};

TEST_F(HidUnit, OpenDetachesTheHidDriverAndTraces)
{
    // Tracing starts before the open because the endpoint and kernel driver lines are written
    // while the device is being opened.
    traceOn();
    void* h = XHIDUSB_OpenDevice(&rec);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(unit.counters().detaches, 1u);
    const std::string log = takeLog();
    EXPECT_NE(log.find("XHIDAPI"), std::string::npos);
    // The endpoint is logged in decimal: 129 is 0x81, endpoint 1 with the IN direction bit 0x80
    // set.
    EXPECT_NE(log.find("]: inEndpoint=129, outEndpoint=1, interfacenum=0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]: kernel active!!\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]: kernel detech!!\r\n\r\n"), std::string::npos) << log;
    char serial[64];
    // The result is the text length without the NUL. The emulated unit derives its serial from bus
    // 1 and address 9.
    EXPECT_EQ(XHIDUSB_GetSerial(h, serial, sizeof serial), 8);
    EXPECT_STREQ(serial, "VOICE1-9");
    EXPECT_EQ(XHIDUSB_CloseDevice(h), 0);
}

TEST_F(HidUnit, WriteAndReadResults)
{
    void* h = XHIDUSB_OpenDevice(&rec);
    ASSERT_NE(h, nullptr);
    // Tracing starts after the open, which keeps the open's own lines out of the log searched
    // below.
    traceOn();
    std::vector<uint8_t> out = report(0xAA, 0x05, 0xBB);
    // This family returns the byte count itself, or a negative libusb code, in one value. The
    // XUSBDevAPI transfers return a status and give the count through a pointer.
    EXPECT_EQ(XHIDUSB_Write(h, out.data(), 64, 500), 64);
    unsigned char in[64] = {0};
    EXPECT_EQ(XHIDUSB_Read(h, in, 64, 500), 64);
    EXPECT_EQ(in[0], 0xAA);
    EXPECT_EQ(in[2], 0xBB);
    std::string log = takeLog();
    EXPECT_NE(log.find("]: XHIDUSB_Write send(outEp=1, length:64, ret:64)>>\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("HID write:64\n"), std::string::npos) << log;
    EXPECT_NE(log.find("HID read:64\n"), std::string::npos) << log;

    unit.failWrites(1, -EPROTO, 10); // 10 bytes went out before the error
    // Bytes that already moved win over the error: the caller gets 10, not a negative code, and
    // must compare the result with the requested length to notice a short write.
    EXPECT_EQ(XHIDUSB_Write(h, out.data(), 64, 500), 10);
    unit.failWrites(1, FakeDevice::kHoldWrite);
    // The held write does not complete, so the 200 ms run out and the result is the timeout code,
    // logged as -7.
    EXPECT_EQ(XHIDUSB_Write(h, out.data(), 64, 200), LIBUSB_ERROR_TIMEOUT);
    log = takeLog();
    EXPECT_NE(log.find("ret:-7)>>"), std::string::npos) << log;
    EXPECT_NE(log.find("HID write:64\n"), std::string::npos) << "the dump covers the requested length";

    unit.setSilent(true);
    EXPECT_EQ(XHIDUSB_Read(h, in, 64, 200), LIBUSB_ERROR_TIMEOUT);
    log = takeLog();
    // A failed read logs its result in place of a length, unlike a failed write, whose dump line
    // keeps the requested 64.
    EXPECT_NE(log.find("HID read:-7\n"), std::string::npos) << log;
    XHIDUSB_CloseDevice(h);
}

TEST_F(HidUnit, HandlesOfOneFamilyPassTheOther)
{
    // Mode 2 selects the HID interface, so this handle uses the same endpoints as one from
    // XHIDUSB_OpenDevice.
    void* usb = XUSBDevAPI_OpenDevice(&rec, 2);
    ASSERT_NE(usb, nullptr);
    std::vector<uint8_t> out = report(0xAA, 0x01, 0xBB);
    EXPECT_EQ(XHIDUSB_Write(usb, out.data(), 64, 500), 64);
    unsigned char in[64];
    EXPECT_EQ(XHIDUSB_Read(usb, in, 64, 500), 64);
    EXPECT_EQ(XHIDUSB_CloseDevice(usb), 0);

    void* hid = XHIDUSB_OpenDevice(&rec);
    ASSERT_NE(hid, nullptr);
    int moved = 0;
    EXPECT_EQ(XUSBDevAPI_TransferWrite(hid, out.data(), 64, &moved, 500), 0);
    EXPECT_EQ(moved, 64);
    EXPECT_EQ(XUSBDevAPI_TransferRead(hid, in, 64, &moved, 500), 0);
    EXPECT_EQ(moved, 64);
    EXPECT_EQ(XUSBDevAPI_CloseDevice(hid), 0);
    // One report came through each family, which shows that both writes reached the unit.
    EXPECT_EQ(unit.reports().size(), 2u);

    EXPECT_EQ(XHIDUSB_Write(nullptr, out.data(), 64, 500), -1);
    EXPECT_EQ(XHIDUSB_Read(nullptr, in, 64, 500), -1);
    EXPECT_EQ(XHIDUSB_CloseDevice(nullptr), -1);
    // The serial getter reports a bad handle as length 0, while its neighbours above return -1.
    EXPECT_EQ(XHIDUSB_GetSerial(nullptr, reinterpret_cast<char*>(in), 64), 0);
}

TEST_F(UsbTest, HidOpenNeedsAHidInterface)
{
    zzemu::Emulator emulator;
    UsbReader reader(emulator, 1, 2, std::string("R1"));
    _XUSBDevice rec = record(0x0400, 0xC35A, "R1");
    // The emulated reader offers bulk endpoints but no HID interface, so a matching record alone
    // is not enough for this open.
    EXPECT_EQ(XHIDUSB_OpenDevice(&rec), nullptr);
    EXPECT_EQ(XHIDUSB_OpenDevice(nullptr), nullptr);
}

// A unit with an IN endpoint only cannot be used: both opens refuse it before claiming,
// detaching or resetting anything.
TEST_F(UsbTest, UnitWithOneEndpointIsRefusedUntouched)
{
    DeviceInfo info = VoiceUnit::defaults(1, 2);
    // The descriptors are replaced before the unit is built, so the device is seen with its single
    // endpoint from the start.
    info.descriptors = voiceUnitInOnlyDescriptors();
    VoiceUnit unit(info);
    _XUSBDevice rec = record(0x0416, 0x5400, info.serial->c_str());
    traceOn();

    EXPECT_EQ(XHIDUSB_OpenDevice(&rec), nullptr);
    EXPECT_EQ(XUSBDevAPI_OpenDevice(&rec, 2), nullptr);
    const DeviceCounters c = unit.counters();
    EXPECT_EQ(c.claims, 0u);
    EXPECT_EQ(c.resets, 0u);
    EXPECT_EQ(c.detaches, 0u);
    const std::string log = takeLog();
    // An endpoint of 0 means none was found, and the interface stays at -1 because neither
    // endpoint was accepted as part of a usable pair.
    EXPECT_NE(log.find("]: inEndpoint=129, outEndpoint=0, interfacenum=-1\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]: inEndpoint=129, outEndpoint=0: a device needs both\r\n"), std::string::npos) << log;
    // Without any kernel line in the log, the open ended before it even asked about the driver.
    EXPECT_EQ(log.find("kernel"), std::string::npos) << log;
}

TEST_F(UsbTest, VoicePromptAnswers)
{
    VoiceUnit unit(1, 9);
    // The 0xFF tail shows that the bytes after the first three do not spoil an acceptance. The
    // verdict is in byte 1: 0x00 accepts, 0x01 refuses.
    std::vector<uint8_t> accept(64, 0xFF);
    accept[0] = 0xAA;
    accept[1] = 0x00;
    accept[2] = 0xBB;
    std::vector<uint8_t> refuse(64, 0);
    refuse[0] = 0xAA;
    refuse[1] = 0x01;
    refuse[2] = 0xBB;
    struct Case {
        int voice;
        std::vector<uint8_t> answer;
        int expected;
        // Only the low byte of the voice number travels in the report: 257 is 0x101 and goes out
        // as 0x01, and -1 goes out as 0xFF. Neither is rejected.
        uint8_t sentNumber;
    } cases[] = {{3, accept, 1, 0x03}, {257, accept, 1, 0x01}, {5, refuse, 0, 0x05}, {-1, accept, 1, 0xFF}};
    for (const Case& c : cases) {
        unit.setAnswer(c.answer);
        EXPECT_EQ(VYIDVoice(c.voice), c.expected) << c.voice;
        const auto reports = unit.reports();
        // Reports pile up over the loop, so the newest is at the back. The fatal check matters
        // because back() on an empty vector is undefined.
        ASSERT_FALSE(reports.empty());
        std::vector<uint8_t> request(64, 0);
        request[0] = 0xAA;
        request[1] = c.sentNumber;
        request[2] = 0xBB;
        EXPECT_EQ(reports.back(), request) << c.voice;
    }
    EXPECT_EQ(ISSupportHIDVoice(), 1);
}

TEST_F(UsbTest, VoiceWithoutUnitOrAnswer)
{
    EXPECT_EQ(ISSupportHIDVoice(), 0);
    EXPECT_EQ(VYIDVoice(1), 0);

    VoiceUnit unit(1, 9);
    VoiceUnit second(1, 10);
    EXPECT_EQ(ISSupportHIDVoice(), 1) << "two units still count as present";

    traceOn();
    // Two refusals cover the first claim and its one retry. Both units are prepared because the
    // test does not rely on which one is found first.
    unit.refuseClaims(2);
    second.refuseClaims(2);
    EXPECT_EQ(VYIDVoice(1), 0);
    EXPECT_NE(takeLog().find("LIBHIDVOICE"), std::string::npos);

    unit.setSilent(true);
    second.setSilent(true);
    // The refusals of the unit in use were spent by the call above, so this call gets as far as
    // sending its report and then waits for an answer.
    const uint32_t t0 = GetTickCount();
    EXPECT_EQ(VYIDVoice(1), 0);
    EXPECT_GE(GetTickCount() - t0, 2000u) << "the read waits its 2000 ms";
    // The total also proves that the call with the refused claims sent nothing.
    EXPECT_EQ(unit.reports().size() + second.reports().size(), 1u) << "one unit, the first found, is used";
}
