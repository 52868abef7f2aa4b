// SPDX-License-Identifier: Apache-2.0
// CH34x bridge configuration: the vendor requests sent, in order.
#include "usb_fixture.h"

#include "transport/xusbdeviceapi.h"
#include "usb_devices.h"

#include <tuple>

using namespace zzemu::usb;

namespace {

using Request = std::tuple<uint8_t, uint8_t, uint16_t, uint16_t, uint16_t>; // type, request, value, index, length

// Flattens the recorded setups into tuples, because tuples bring their own operator==. One
// EXPECT_EQ on two vectors then checks number, order and all five fields of the requests at once.
std::vector<Request> asTuples(const std::vector<ControlSetup>& setups)
{
    std::vector<Request> out;
    for (const ControlSetup& s : setups)
        out.emplace_back(s.requestType, s.request, s.value, s.index, s.length);
    return out;
}

// Eight requests, of which only the last depends on the rate, through its index. The 0x40 entries
// are host-to-device writes with length 0, the 0xC0 entries are reads of 2 bytes.
// StalledRegisterReadEndsBeforeLineSettings cuts this list by position, so adding or moving an
// entry changes that test too.
std::vector<Request> initSequence(uint16_t baudIndex)
{
    return {
        {0x40, 0xA1, 0x0000, 0x0000, 0}, {0xC0, 0x5F, 0x0000, 0x0000, 2},    {0x40, 0x9A, 0x1312, 0xD982, 0},
        {0x40, 0x9A, 0x0F2C, 0x0004, 0}, {0xC0, 0x95, 0x2518, 0x0000, 2},    {0x40, 0x9A, 0x2727, 0x0000, 0},
        {0x40, 0xA4, 0x00FF, 0x0000, 0}, {0x40, 0xA1, 0xC39C, baudIndex, 0},
    };
}

} // namespace

class Ch34x : public UsbTest {
protected:
    void SetUp() override
    {
        UsbTest::SetUp();
        // The serial is empty, so the device is found by bus 2 and address 4, which must match the
        // arguments given to bridge.
        _XUSBDevice rec = record(0x1A86, 0x7523, "", 2, 4);
        h = XUSBDevAPI_OpenDevice(&rec, 0);
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override
    {
        // The handle is closed here because bridge, a member, is destroyed only after TearDown.
        XUSBDevAPI_CloseDevice(h);
        UsbTest::TearDown();
    }
    XUSBDeviceHandle* handle() { return static_cast<XUSBDeviceHandle*>(h); }
    Ch34xBridge bridge{2, 4};
    void* h = nullptr;
};

TEST_F(Ch34x, InitialisationSequenceForEachRate)
{
    const std::pair<int, uint16_t> rates[] = {
        {9600, 0xB28A}, {115200, 0xCC8B}, {921600, 0xF38F}, {14400, 0xB28A} /* not listed: as 9600 */, {50, 0x1688}};
    // takeRequests also empties the record, so each pass of the loop below sees the requests of
    // its own rate and nothing older.
    EXPECT_TRUE(bridge.takeRequests().empty()) << "opening sends no vendor request";
    for (const auto& [rate, index] : rates) {
        XUSBDevAPI_ConfigCH34X(h, rate);
        EXPECT_EQ(asTuples(bridge.takeRequests()), initSequence(index)) << rate;
    }
}

TEST_F(Ch34x, StalledVersionReadEndsAfterTwoRequests)
{
    // The stalled read is still recorded, which makes two requests: the write before it and the
    // read itself. The stall stays in force, so the second configuration at the end of the test
    // fails as well and returns 0.
    bridge.stallRequest(0x5F);
    XUSBDevAPI_ConfigCH34X(h, 9600);
    const std::vector<Request> expected = {{0x40, 0xA1, 0x0000, 0x0000, 0}, {0xC0, 0x5F, 0x0000, 0x0000, 2}};
    EXPECT_EQ(asTuples(bridge.takeRequests()), expected);
    EXPECT_EQ(SetConfigUsb(handle(), PARAM_CH34X_BAUDRATE_INDEX, 9600), 0);
}

TEST_F(Ch34x, StalledRegisterReadEndsBeforeLineSettings)
{
    bridge.stallRequest(0x95);
    EXPECT_EQ(SetConfigUsb(handle(), PARAM_CH34X_BAUDRATE_INDEX, 9600), 0);
    std::vector<Request> expected = initSequence(0xB28A);
    // Keeps the requests up to and including the stalled 0x95 read; the last three, among them the
    // one carrying the rate, must not be sent.
    expected.resize(5);
    EXPECT_EQ(asTuples(bridge.takeRequests()), expected);
}

TEST_F(Ch34x, OtherSelectorSendsNothing)
{
    EXPECT_EQ(SetConfigUsb(handle(), 1, 9600), 0);
    EXPECT_TRUE(bridge.takeRequests().empty());
    // The same handle accepts the right selector, so the 0 above came from the selector and not
    // from the device.
    EXPECT_EQ(SetConfigUsb(handle(), PARAM_CH34X_BAUDRATE_INDEX, 9600), 1);
}

TEST_F(Ch34x, LineControlByte)
{
    struct Case {
        unsigned char dataBits, stopBits, parity;
        // The high byte is built from the arguments and the low byte stays 0x9C. Starting from
        // 0xC0, the data bits add their number minus 5, two stop bits add 0x04, and parity 1 to 4
        // adds 0x08, 0x18, 0x28 or 0x38. For {7, 2, 3}: 0xC0 + 2 + 0x04 + 0x28 = 0xEE.
        uint16_t value;
    } cases[] = {
        {8, 1, 0, 0xC39C}, {5, 2, 1, 0xCC9C}, {6, 1, 2, 0xD99C},
        {7, 2, 3, 0xEE9C}, {8, 1, 4, 0xFB9C}, {9, 0, 5, 0xC39C} /* out of range: 8N1 */,
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetConfig(handle(), 115200, c.dataBits, c.stopBits, c.parity, 0), 1);
        const std::vector<Request> expected = {{0x40, 0xA1, c.value, 0xCC8B, 0}};
        // The casts make the message print numbers; an unsigned char would be streamed as a
        // character.
        EXPECT_EQ(asTuples(bridge.takeRequests()), expected) << int(c.dataBits) << int(c.stopBits) << int(c.parity);
    }
}

TEST_F(Ch34x, FlowControlRaisesDtrAndRts)
{
    EXPECT_EQ(SetConfig(handle(), 9600, 8, 1, 0, 1), 1);
    // The 0xA4 value is inverted, a cleared bit meaning a raised line: 0xFF9F is ~0x60, with 0x20
    // for DTR and 0x40 for RTS.
    const std::vector<Request> expected = {{0x40, 0xA1, 0xC39C, 0xB28A, 0}, {0x40, 0xA4, 0xFF9F, 0x0000, 0}};
    EXPECT_EQ(asTuples(bridge.takeRequests()), expected);
    // The set mask is applied before the clear mask. In the other order DTR would end up raised
    // and the value would again be 0xFF9F instead of 0xFFBF.
    Uart_Tiocmset(handle(), 0x006, 0x002); // DTR set and cleared again: RTS only
    const std::vector<Request> rtsOnly = {{0x40, 0xA4, uint16_t(~0x40), 0x0000, 0}};
    EXPECT_EQ(asTuples(bridge.takeRequests()), rtsOnly);
}
