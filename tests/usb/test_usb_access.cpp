// SPDX-License-Identifier: Apache-2.0
// USB device access against emulated devices: enumeration, device choice, endpoints,
// claim, strings, transfers and their log.
#include "usb_fixture.h"

#include "descriptors.h"
#include "foreign_handles.h"
#include "support/pd_linux.h"
#include "transport/usb_common.h"
#include "transport/xhidapi.h"
#include "usb_devices.h"

#include <algorithm>
#include <cstring>
#include <libusb.h>
#include <memory>

using namespace zzemu::usb;

namespace {

// The library hands out void pointers; the cast gives the tests access to the endpoint and
// interface fields of an open handle.
XUSBDeviceHandle* asHandle(void* h)
{
    return static_cast<XUSBDeviceHandle*>(h);
}

// A reader with other ids (not the serial-retry vendor), for cases that need unreadable serials fast.
DeviceInfo plainBulkDevice(int bus, int address, std::optional<std::string> serial)
{
    DeviceInfo info = UsbReader::defaults(bus, address, std::move(serial));
    // The first 18 bytes are the device descriptor, where 16-bit fields are stored low byte first,
    // so 0x34 followed by 0x12 reads as 0x1234.
    info.descriptors[8] = 0x34; // idVendor 0x1234
    info.descriptors[9] = 0x12;
    info.descriptors[10] = 0x01; // idProduct 0x0001
    info.descriptors[11] = 0x00;
    return info;
}

} // namespace

// Four devices on two buses: two readers with equal ids that differ in serial and address, a
// bridge without a serial string, and a voice unit. The counts expected in the tests depend on
// this set, so another member here changes them. The emulator is declared first because the
// readers are built on it and must be destroyed before it.
class UsbBench : public UsbTest {
protected:
    zzemu::Emulator emulator;
    UsbReader readerA{emulator, 1, 2, std::string("ZZ0001")};
    UsbReader readerB{emulator, 1, 3, std::string("ZZ0002")};
    Ch34xBridge bridge{2, 4};
    VoiceUnit voice{2, 5};
};

TEST_F(UsbBench, EnumerationFiltersByIdsWithWildcards)
{
    struct Case {
        uint16_t vid, pid;
        // Zero matches any id: {0, 0} finds all four devices, {0x0400, 0} both readers. A known
        // vendor with an unknown product finds nothing.
        int expected;
    } cases[] = {{0, 0, 4},           {0x0400, 0, 2},      {0x0400, 0xC35A, 2},
                 {0x0400, 0x1111, 0}, {0x1A86, 0x7523, 1}, {0x9999, 0, 0}};
    for (const Case& c : cases) {
        _XUSBDevice list[8];
        // The pattern makes untouched fields recognisable; extraPtr must still hold it after the
        // call.
        std::memset(list, 0xEE, sizeof list);
        const int n = XUSBDevAPI_EnumDevice(c.vid, c.pid, list, 8);
        EXPECT_EQ(n, c.expected) << std::hex << c.vid << ":" << c.pid;
        for (int i = 0; i < n; ++i) {
            // With a wildcard there is no single id to compare with, so the check is made only for
            // ids that were asked for.
            if (c.vid != 0) {
                EXPECT_EQ(list[i].vid, c.vid);
            }
            if (c.pid != 0) {
                EXPECT_EQ(list[i].pid, c.pid);
            }
            EXPECT_EQ(list[i].extraPtr, 0xEEEEEEEEu) << "extraPtr must be left as it was";
        }
    }
}

TEST_F(UsbBench, EnumerationRecordsIdsSerialBusAndAddress)
{
    // There is room for four records, so the result of 2 comes from the filter and not from the
    // limit.
    _XUSBDevice list[4] = {};
    ASSERT_EQ(XUSBDevAPI_EnumDevice(0x0400, 0xC35A, list, 4), 2);
    // Enumeration order is not part of what is tested, so the records are sorted by address before
    // they are compared by position.
    std::sort(list, list + 2,
              [](const _XUSBDevice& a, const _XUSBDevice& b) { return a.device_address < b.device_address; });
    EXPECT_STREQ(list[0].serialNumber, "ZZ0001");
    EXPECT_EQ(list[0].bus_number, 1u);
    EXPECT_EQ(list[0].device_address, 2u);
    EXPECT_STREQ(list[1].serialNumber, "ZZ0002");
    EXPECT_EQ(list[1].device_address, 3u);
    _XUSBDevice bridgeRec{};
    ASSERT_EQ(XUSBDevAPI_EnumDevice(0x1A86, 0, &bridgeRec, 1), 1);
    EXPECT_STREQ(bridgeRec.serialNumber, "") << "a device without a serial string is recorded with an empty one";
    EXPECT_EQ(bridgeRec.bus_number, 2u);
    EXPECT_EQ(bridgeRec.device_address, 4u);
}

TEST_F(UsbBench, EnumerationStopsAtMax)
{
    // Four devices are present, so 1 and 3 really cut the list short, while 0 and -1 must both
    // give no records.
    for (int max : {-1, 0, 1, 3}) {
        _XUSBDevice list[5];
        std::memset(list, 0xEE, sizeof list);
        const int n = XUSBDevAPI_EnumDevice(0, 0, list, max);
        EXPECT_EQ(n, std::max(max, 0));
        // Starts at the first record beyond the limit. An untouched record still has both bytes of
        // vid at 0xEE.
        for (int i = std::max(max, 0); i < 5; ++i)
            EXPECT_EQ(list[i].vid, 0xEEEE) << "record " << i << " written past max " << max;
    }
}

TEST_F(UsbBench, EnumerationTraces)
{
    traceOn();
    _XUSBDevice rec{};
    ASSERT_EQ(XUSBDevAPI_EnumDevice(0x1A86, 0x7523, &rec, 1), 1);
    const std::string log = takeLog();
    EXPECT_NE(log.find("XUSBDEVICEAPI"), std::string::npos);
    // The ids are logged in decimal: 6790 is 0x1A86 and 29987 is 0x7523.
    EXPECT_NE(log.find("vid=6790, desc.vid=6790, pid=29987, desc.pid=29987\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]: vid=6790, pid=29987\r\n"), std::string::npos) << log;
}

TEST_F(UsbBench, OpenBySerialOrByBusAndAddress)
{
    // A serial in the record decides alone. An empty one or "0" hands the choice to bus and
    // address. {"ZZ0001", 1, 3} points at the address of ZZ0002 and still opens ZZ0001.
    struct Case {
        const char* serial;
        uint32_t bus, address;
        const char* expectSerial; // what GetSerial gives, null: open fails
    } cases[] = {
        {"ZZ0002", 0, 0, "ZZ0002"},                          // by serial, bus/address ignored
        {"ZZ0001", 1, 3, "ZZ0001"}, {"0", 1, 3, "0"},        // "0": by bus/address; the stored "0" comes back as is
        {"", 1, 3, "ZZ0002"},                                // empty: by bus/address; the device's own serial
        {"", 1, 2, "ZZ0001"},       {"NOPE", 1, 2, nullptr}, // a serial nobody reports: no fallback to bus/address
        {"", 1, 9, nullptr},
    };
    for (const Case& c : cases) {
        _XUSBDevice rec = record(0x0400, 0xC35A, c.serial, c.bus, c.address);
        void* h = XUSBDevAPI_OpenDevice(&rec, 0);
        if (c.expectSerial == nullptr) {
            EXPECT_EQ(h, nullptr) << c.serial << " " << c.bus << "/" << c.address;
            // A failed open leaves no handle to query or close.
            continue;
        }
        ASSERT_NE(h, nullptr) << c.serial << " " << c.bus << "/" << c.address;
        char text[64];
        // A serial stored in the record is returned from there, even the "0" that is no real
        // serial. With an empty record the device is asked for its string.
        EXPECT_EQ(XUSBDevAPI_GetSerial(h, text, sizeof text), int(std::strlen(c.expectSerial)));
        EXPECT_STREQ(text, c.expectSerial);
        // The next rows open the same readers again, so each handle has to give its device back
        // first.
        EXPECT_EQ(XUSBDevAPI_CloseDevice(h), 0);
    }
}

TEST_F(UsbBench, SearchBySerial)
{
    _XUSBDevice out{};
    ASSERT_EQ(XUSBDevAPI_SearchDevice(0x0400, 0xC35A, "ZZ0002", &out), 1);
    EXPECT_STREQ(out.serialNumber, "ZZ0002");
    EXPECT_EQ(out.device_address, 3u);
    EXPECT_EQ(out.vid, 0x0400);
    // An empty serial accepts any device with the right ids; which of the two readers is returned
    // is left open, so only the result is checked.
    EXPECT_EQ(XUSBDevAPI_SearchDevice(0x0400, 0xC35A, "", &out), 1);
    EXPECT_EQ(XUSBDevAPI_SearchDevice(0x0400, 0xC35A, "ZZ0009", &out), 0);
    // Here 0 is compared as an ordinary id, unlike in XUSBDevAPI_EnumDevice.
    EXPECT_EQ(XUSBDevAPI_SearchDevice(0, 0, "", &out), 0) << "search has no wildcard";
}

TEST_F(UsbBench, UnterminatedSerialIsRefused)
{
    _XUSBDevice rec = record(0x0400, 0xC35A, "", 1, 2);
    // Fills the array to its last byte, so no NUL is left. Bus and address name a real reader, so
    // the refusal can only come from the serial.
    std::memset(rec.serialNumber, 'Z', sizeof rec.serialNumber);
    EXPECT_EQ(XUSBDevAPI_OpenDevice(&rec, 0), nullptr);
    EXPECT_EQ(SDT_OpenDevice(&rec), nullptr);
    // 63 characters and a NUL: taken, and no device reports it
    rec.serialNumber[63] = '\0';
    // The terminator check passes now, and the open fails one step later because the serial is
    // compared and matches no device.
    EXPECT_EQ(XUSBDevAPI_OpenDevice(&rec, 0), nullptr);
    EXPECT_EQ(XUSBDevAPI_OpenDevice(nullptr, 0), nullptr);
}

TEST_F(UsbBench, StringGetters)
{
    // With an empty serial in the record, GetSerial below reads the string from the device instead
    // of returning a stored copy.
    _XUSBDevice rec = record(0x0400, 0xC35A, "", 1, 2);
    void* h = XUSBDevAPI_OpenDevice(&rec, 0);
    ASSERT_NE(h, nullptr);
    char text[64];
    EXPECT_EQ(XUSBDevAPI_GetModel(h, text, sizeof text), int(std::strlen("Emulated ID card reader")));
    EXPECT_STREQ(text, "Emulated ID card reader");
    EXPECT_EQ(XUSBDevAPI_GetManufacturer(h, text, sizeof text), int(std::strlen("Zuzarizez Test")));
    EXPECT_STREQ(text, "Zuzarizez Test");
    // Strings read from the device are cut to fit: a size of 5 leaves 4 characters and the NUL,
    // and the result counts the characters written.
    EXPECT_EQ(XUSBDevAPI_GetModel(h, text, 5), 4);
    EXPECT_STREQ(text, "Emul");
    // The smallest size that holds the whole serial: 6 characters and the NUL.
    EXPECT_EQ(XUSBDevAPI_GetSerial(h, text, 7), 6);
    EXPECT_STREQ(text, "ZZ0001");
    uint32_t vid = 0, pid = 0, rev = 0;
    EXPECT_EQ(XUSBDevAPI_GetVID_PID_REV(h, &vid, &pid, &rev), 0);
    EXPECT_EQ(vid, 0x0400u);
    EXPECT_EQ(pid, 0xC35Au);
    EXPECT_EQ(rev, 0x0100u);
    XUSBDevAPI_CloseDevice(h);

    // the bridge has no manufacturer string (index 0)
    _XUSBDevice br = record(0x1A86, 0x7523, "", 2, 4);
    h = XUSBDevAPI_OpenDevice(&br, 0);
    ASSERT_NE(h, nullptr);
    // Index 0 means that the device has no such string, and libusb rejects it as a parameter
    // before any transfer. The getter passes that code on.
    EXPECT_EQ(XUSBDevAPI_GetManufacturer(h, text, sizeof text), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_LT(XUSBDevAPI_GetSerial(h, text, sizeof text), 0);
    XUSBDevAPI_CloseDevice(h);
}

TEST_F(UsbBench, StoredSerialMustFitWithItsTerminator)
{
    // The serial is given in the record, so GetSerial returns the stored copy. Its rule differs
    // from that for device strings: all of it or nothing, without cutting.
    _XUSBDevice rec = record(0x0400, 0xC35A, "ZZ0001");
    void* h = XUSBDevAPI_OpenDevice(&rec, 0);
    ASSERT_NE(h, nullptr);
    char text[8];
    // The marker shows which bytes the call wrote: the first 6 must become NUL, and the one after
    // them must stay.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(XUSBDevAPI_GetSerial(h, text, 6), 0) << "6 characters do not fit 6 bytes with the NUL";
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(text[i], '\0') << "the buffer is cleared";
    EXPECT_EQ(text[6], 'x') << "nothing past size is touched";
    EXPECT_EQ(XUSBDevAPI_GetSerial(h, text, 7), 6);
    EXPECT_STREQ(text, "ZZ0001");
    // With a size of 0 there is no room even for the NUL.
    EXPECT_EQ(XUSBDevAPI_GetSerial(h, text, 0), 0);
    XUSBDevAPI_CloseDevice(h);
}

TEST_F(UsbBench, RejectedHandles)
{
    std::vector<ForeignHandle> bad = foreignHandles();
    XUSBDeviceHandle fake{};
    // The magic word alone must not be enough. This record carries the right one, but no open call
    // produced it, so the library has to know which handles it issued.
    fake.magic = MAGIC_DEVICE_HANDLE;
    bad.push_back({"a record with the word that the library did not make", &fake});
    _XUSBDevice rec = record(0x0400, 0xC35A, "ZZ0001");
    void* closed = XUSBDevAPI_OpenDevice(&rec, 0);
    ASSERT_NE(closed, nullptr);
    // A closed handle has to be recognised by its address, since its memory may no longer be read.
    ASSERT_EQ(XUSBDevAPI_CloseDevice(closed), 0);
    bad.push_back({"a closed device handle", closed});
    void* reader = SDT_OpenDevice(&rec); // a reader handle is no device handle
    ASSERT_NE(reader, nullptr);
    bad.push_back({"a reader handle", reader});

    char text[16];
    unsigned char data[4] = {1, 2, 3, 4};
    // The values are markers. The sum of 21 after each call shows that a rejected handle leaves
    // the outputs as they were; moved serves the same way for the transfers.
    uint32_t a = 7, b = 7, c = 7;
    for (const ForeignHandle& h : bad) {
        int moved = 7;
        EXPECT_EQ(XUSBDevAPI_CloseDevice(h.value), -1) << h.what;
        EXPECT_EQ(XUSBDevAPI_TransferWrite(h.value, data, 4, &moved, 100), -1) << h.what;
        EXPECT_EQ(XUSBDevAPI_TransferRead(h.value, data, 4, &moved, 100), -1) << h.what;
        EXPECT_EQ(moved, 7) << h.what;
        EXPECT_EQ(XUSBDevAPI_ControlTransfer(h.value, 0xC0, 0x5F, 0, 0, data, 2, 100), -1) << h.what;
        // GetSerial must leave the buffer alone for a bad handle, whereas for a valid handle with
        // too small a size it clears it. The check of text[0] below covers all three getters.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(XUSBDevAPI_GetSerial(h.value, text, sizeof text), 0) << h.what;
        EXPECT_EQ(XUSBDevAPI_GetModel(h.value, text, sizeof text), -1) << h.what;
        EXPECT_EQ(XUSBDevAPI_GetManufacturer(h.value, text, sizeof text), -1) << h.what;
        EXPECT_EQ(text[0], 'x') << h.what;
        EXPECT_EQ(XUSBDevAPI_GetVID_PID_REV(h.value, &a, &b, &c), -1) << h.what;
        EXPECT_EQ(a + b + c, 21u) << h.what;
        // These two calls return nothing, so whether they did anything is seen only from the
        // counters and requests checked after the loop.
        XUSBDevAPI_ResetPort(h.value);
        XUSBDevAPI_ConfigCH34X(h.value, 9600);
        EXPECT_EQ(XHIDUSB_Write(h.value, data, 4, 100), -1) << h.what;
        EXPECT_EQ(XHIDUSB_Read(h.value, data, 4, 100), -1) << h.what;
        EXPECT_EQ(XHIDUSB_GetSerial(h.value, text, sizeof text), 0) << h.what;
        EXPECT_EQ(XHIDUSB_CloseDevice(h.value), -1) << h.what;
    }
    // The bridge received no vendor request and the readers saw no reset, so the bad handles
    // reached no device.
    EXPECT_TRUE(bridge.takeRequests().empty());
    EXPECT_EQ(readerA.counters().resets + readerB.counters().resets, 0u);

    // ... and a device handle is no reader handle.
    ASSERT_EQ(SDT_CloseDevice(reader), 0);
    void* device = XUSBDevAPI_OpenDevice(&rec, 0);
    ASSERT_NE(device, nullptr);
    // The refusal works both ways: the reader functions reject a handle made by
    // XUSBDevAPI_OpenDevice, and it stays valid for its own family, as the last close shows.
    EXPECT_EQ(SDT_GetSAMStatus(device), ZZ_ERR_HANDLE);
    EXPECT_EQ(SDT_CloseDevice(device), ZZ_ERR_HANDLE);
    EXPECT_EQ(VYMF_Halt(device), ZZ_ERR_HANDLE);
    EXPECT_EQ(XUSBDevAPI_CloseDevice(device), 0);
}

// Which interface and endpoints each open mode takes.
TEST_F(UsbTest, OpenModesChooseEndpoints)
{
    zzemu::Emulator emulator;
    UsbReader reader(emulator, 3, 2, std::string("R1"));
    // The lambda prepares the device info before construction, because the descriptors must be in
    // place when the device appears.
    UsbReader noBulk(emulator, [] {
        DeviceInfo i = UsbReader::defaults(3, 3, std::string("R2"));
        i.descriptors = readerWithoutBulkDescriptors();
        return i;
    }());
    VoiceUnit voice(3, 4);
    DeviceInfo second = VoiceUnit::defaults(3, 5);
    second.descriptors = voiceUnitHidSecondDescriptors();
    second.serial = "V2";
    // This unit has its HID interface second, with IN endpoint 0x84, which is also the endpoint
    // given to the constructor.
    VoiceUnit hidSecond(second, 0x84);

    // Mode 2 looks for a HID interface, mode 1 for mass storage, and 0 or an unknown value for
    // bulk endpoints. V2 shows the difference on one device: mode 2 gives interface 1 with 0x84
    // and 0x05, mode 0 gives interface 0 with 0x82 and 0x03. Endpoints and interface are ignored
    // in rows where opens is false.
    struct Case {
        const char* serial;
        uint16_t vid, pid;
        int mode;
        bool opens;
        uint8_t in, out;
        int interfaceNumber;
    } cases[] = {
        {"R1", 0x0400, 0xC35A, 0, true, 0x81, 0x02, 0},
        {"R1", 0x0400, 0xC35A, 7, true, 0x81, 0x02, 0}, // unknown modes behave as 0
        {"R1", 0x0400, 0xC35A, 2, false, 0, 0, 0},      // no HID interface
        {"R1", 0x0400, 0xC35A, 1, false, 0, 0, 0},      // no mass-storage interface
        {"R2", 0x0400, 0xC35A, 0, false, 0, 0, 0},      // interrupt endpoints only
        {"VOICE3-4", 0x0416, 0x5400, 2, true, 0x81, 0x01, 0},
        {"VOICE3-4", 0x0416, 0x5400, 0, false, 0, 0, 0},
        {"V2", 0x0416, 0x5400, 2, true, 0x84, 0x05, 1}, // first interface is not HID
        {"V2", 0x0416, 0x5400, 0, true, 0x82, 0x03, 0},
    };
    for (const Case& c : cases) {
        _XUSBDevice rec = record(c.vid, c.pid, c.serial);
        void* h = XUSBDevAPI_OpenDevice(&rec, c.mode);
        // Compares only whether the open worked, so refused and accepted rows share one check; the
        // fields are read afterwards from a real handle.
        EXPECT_EQ(h != nullptr, c.opens) << c.serial << " mode " << c.mode;
        if (h == nullptr)
            continue;
        EXPECT_EQ(asHandle(h)->inEndpoint, c.in) << c.serial << " mode " << c.mode;
        EXPECT_EQ(asHandle(h)->outEndpoint, c.out) << c.serial << " mode " << c.mode;
        EXPECT_EQ(asHandle(h)->interfacenum, c.interfaceNumber) << c.serial << " mode " << c.mode;
        XUSBDevAPI_CloseDevice(h);
    }
}

TEST_F(UsbTest, OpenWithoutEndpointsIsLogged)
{
    zzemu::Emulator emulator;
    DeviceInfo i = UsbReader::defaults(3, 3, std::string("R2"));
    i.descriptors = readerWithoutBulkDescriptors();
    UsbReader noBulk(emulator, i);
    traceOn();
    _XUSBDevice rec = record(0x0400, 0xC35A, "R2");
    // The device is found by its serial, and the open fails later, when no bulk endpoint turns up.
    // The caller gets only a null pointer; the log lines tell the cause.
    EXPECT_EQ(XUSBDevAPI_OpenDevice(&rec, 0), nullptr);
    const std::string log = takeLog();
    EXPECT_NE(log.find("]: inEndpoint=0, outEndpoint=0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]: inEndpoint is null outEndpoint is null\r\n"), std::string::npos) << log;
}

TEST_F(UsbTest, KernelDriverIsDetached)
{
    // The emulated bridge starts with a kernel driver attached and the reader without one, so the
    // two opens take different branches.
    Ch34xBridge bridge(2, 4);
    zzemu::Emulator emulator;
    UsbReader reader(emulator, 2, 5, std::string("R1"));
    traceOn();
    _XUSBDevice rec = record(0x1A86, 0x7523, "", 2, 4);
    void* h = XUSBDevAPI_OpenDevice(&rec, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(bridge.counters().detaches, 1u);
    std::string log = takeLog();
    EXPECT_NE(log.find("]: kernel active!!\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]: kernel detech!!\r\n"), std::string::npos) << log;
    XUSBDevAPI_CloseDevice(h);

    rec = record(0x0400, 0xC35A, "R1");
    h = XUSBDevAPI_OpenDevice(&rec, 0);
    ASSERT_NE(h, nullptr);
    // takeLog empties the log, so this text holds only what came after the first open was checked.
    log = takeLog();
    EXPECT_NE(log.find("]: kernel no active!!\r\n"), std::string::npos) << log;
    // The line "kernel no active" does not contain "kernel active", so this search really tells
    // the two branches apart.
    EXPECT_EQ(log.find("kernel active"), std::string::npos) << log;
    XUSBDevAPI_CloseDevice(h);
}

TEST_F(UsbTest, RefusedClaimIsRetriedOnceAfterReset)
{
    zzemu::Emulator emulator;
    UsbReader reader(emulator, 1, 2, std::string("R1"));
    _XUSBDevice rec = record(0x0400, 0xC35A, "R1");

    // One refusal: the first claim fails, the device is reset, and the second claim succeeds,
    // which gives 2 claims and 1 reset.
    reader.refuseClaims(1);
    void* h = XUSBDevAPI_OpenDevice(&rec, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(reader.counters().claims, 2u);
    EXPECT_EQ(reader.counters().resets, 1u);
    XUSBDevAPI_CloseDevice(h);

    // Two refusals use up both attempts and the open gives up. The counters run on from the first
    // part, so 4 claims and 2 resets mean two more claims and one more reset.
    reader.refuseClaims(2);
    EXPECT_EQ(XUSBDevAPI_OpenDevice(&rec, 0), nullptr);
    EXPECT_EQ(reader.counters().claims, 4u);
    EXPECT_EQ(reader.counters().resets, 2u);
}

TEST_F(UsbTest, SameIdsToldApartByBusAndAddress)
{
    zzemu::Emulator e1, e2;
    // Ids, address and missing serial are the same on both devices; only buses 4 and 5 differ. The
    // vendor is not the one whose unreadable serials are retried, so enumeration does not wait.
    UsbReader first(e1, plainBulkDevice(4, 7, std::nullopt));
    UsbReader second(e2, plainBulkDevice(5, 7, std::nullopt));
    _XUSBDevice list[2] = {};
    ASSERT_EQ(XUSBDevAPI_EnumDevice(0x1234, 0x0001, list, 2), 2);
    EXPECT_STREQ(list[0].serialNumber, "");
    EXPECT_STREQ(list[1].serialNumber, "");
    for (const _XUSBDevice& rec : list) {
        // The open takes a pointer to a modifiable record, while the loop variable is const.
        _XUSBDevice copy = rec;
        void* h = XUSBDevAPI_OpenDevice(&copy, 0);
        ASSERT_NE(h, nullptr);
        unsigned char byte = 0x42;
        int moved = 0;
        EXPECT_EQ(XUSBDevAPI_TransferWrite(h, &byte, 1, &moved, 500), 0);
        XUSBDevAPI_CloseDevice(h);
    }
    // Each device holds exactly one byte. Had bus numbers been ignored, one device would have
    // received both writes and the other none.
    EXPECT_EQ(first.takeOut(0x02), std::vector<uint8_t>{0x42});
    EXPECT_EQ(second.takeOut(0x02), std::vector<uint8_t>{0x42});
}

TEST_F(UsbTest, UnreadableSerialOfOwnVendorIsRetriedForThreeSeconds)
{
    // The wait applies to this vendor only. With another retry vendor the timing below would
    // measure nothing, so the build stops instead.
    static_assert(SERIAL_RETRY_VID == 0x0400, "the emulated reader uses the default retry vendor");
    zzemu::Emulator emulator;
    UsbReader reader(emulator, 1, 2, std::nullopt);
    _XUSBDevice rec{};
    const uint32_t t0 = GetTickCount();
    ASSERT_EQ(XUSBDevAPI_EnumDevice(0x0400, 0xC35A, &rec, 1), 1);
    const uint32_t took = GetTickCount() - t0;
    // The lower bound proves that the retries ran their full time; the upper one, that they ended
    // soon after and did not start over.
    EXPECT_GE(took, 3000u);
    EXPECT_LT(took, 4500u);
    // A serial that stays unreadable does not drop the device from the list: it is recorded with
    // an empty one.
    EXPECT_STREQ(rec.serialNumber, "");
}

// A reader that is already open, for the transfer tests. Members are built in the order declared
// and before SetUp runs, so the device is present when the open looks for it.
class OpenReader : public UsbTest {
protected:
    void SetUp() override
    {
        UsbTest::SetUp();
        _XUSBDevice rec = record(0x0400, 0xC35A, "R1");
        h = XUSBDevAPI_OpenDevice(&rec, 0);
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even when the assertion in SetUp failed, and then there is no handle to
        // close.
        if (h != nullptr)
            XUSBDevAPI_CloseDevice(h);
        UsbTest::TearDown();
    }
    zzemu::Emulator emulator;
    UsbReader reader{emulator, 1, 2, std::string("R1")};
    void* h = nullptr;
};

TEST_F(OpenReader, BulkTransfersAndTheirDumps)
{
    traceOn();
    unsigned char out[5] = {0x10, 0x20, 0x30, 0x40, 0x50};
    // Starts at -1 so that a count which was not written cannot pass for a result.
    int moved = -1;
    EXPECT_EQ(XUSBDevAPI_TransferWrite(h, out, 5, &moved, 1000), 0);
    EXPECT_EQ(moved, 5);
    EXPECT_EQ(reader.takeOut(0x02), std::vector<uint8_t>(out, out + 5));
    std::string log = takeLog();
    EXPECT_NE(log.find("write:5\n"), std::string::npos) << log;

    reader.queueIn(0x81, {0xA1, 0xA2, 0xA3});
    unsigned char in[64] = {0};
    // The buffer is larger than the queued data. A short packet ends a bulk transfer, so the read
    // returns at once with 3 bytes and does not wait for 64.
    EXPECT_EQ(XUSBDevAPI_TransferRead(h, in, sizeof in, &moved, 1000), 0);
    EXPECT_EQ(moved, 3);
    EXPECT_EQ(in[2], 0xA3);
    log = takeLog();
    EXPECT_NE(log.find("read:3\n"), std::string::npos) << log;
}

TEST_F(OpenReader, ReadTimesOut)
{
    traceOn();
    unsigned char in[64];
    int moved = -1;
    const uint32_t t0 = GetTickCount();
    EXPECT_EQ(XUSBDevAPI_TransferRead(h, in, sizeof in, &moved, 300), LIBUSB_ERROR_TIMEOUT);
    // The bound lies a little under the 300 ms asked for, since the tick count and the transfer's
    // timer need not agree to the millisecond.
    EXPECT_GE(GetTickCount() - t0, 290u);
    EXPECT_EQ(moved, 0);
    // The pending transfer has to be cancelled when the time is up; otherwise it could take the
    // data meant for a later read.
    EXPECT_EQ(reader.counters().discards, 1u);
    const std::string log = takeLog();
    EXPECT_NE(log.find("read:0\n"), std::string::npos) << log;
}

TEST_F(OpenReader, FailedWriteIsLogged)
{
    traceOn();
    reader.failWrites(1, -EPIPE);
    unsigned char out[3] = {1, 2, 3};
    int moved = -1;
    // The kernel's -EPIPE reaches the caller as libusb's own code, -9, which is also the number in
    // the log.
    EXPECT_EQ(XUSBDevAPI_TransferWrite(h, out, 3, &moved, 500), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(moved, 0);
    const std::string log = takeLog();
    EXPECT_NE(log.find("]: libusb_bulk_transfer ret=-9\r\n"), std::string::npos) << log;
    // The dump line is written after a failure too, with the count of bytes that moved, here 0.
    EXPECT_NE(log.find("write:0\n"), std::string::npos) << log;
}

TEST_F(OpenReader, PortResetReclaims)
{
    XUSBDevAPI_ResetPort(h);
    EXPECT_EQ(reader.counters().resets, 1u);
    unsigned char out[2] = {7, 8};
    int moved = 0;
    // A bulk write needs the interface claimed, so its success shows that the handle holds the
    // claim again after the reset.
    EXPECT_EQ(XUSBDevAPI_TransferWrite(h, out, 2, &moved, 500), 0) << "the handle works after the reset";
    EXPECT_EQ(moved, 2);
}
