// SPDX-License-Identifier: Apache-2.0
#include "transport/xusbdeviceapi.h"

#include "support/logprintf.h"
#include "support/pd_linux.h"

#include <cstring>

namespace {

// Exports the USB device access as C functions over the shared USB code. Enumeration, search, open
// and close run inside ZZ_NoThrow, and calls on an open handle go through usbWithHandle, so
// exceptions become return values and calls on one handle take turns under its mutex. Transfers go
// to the endpoints stored at open. Model and manufacturer texts are read from the device by the
// file's own string reader, while ids and revision come from the descriptor saved in the handle.
const char* const TAG = "XUSBDEVICEAPI";
constexpr int kWritePauseMs = 1; // paces writes and control transfers
constexpr unsigned kStringTimeoutMs = 1000;
constexpr int kStringBufferSize = 255;

// Filled by position, in the field order of UsbFamilyLog. Every step of an open has a text here,
// and the final false selects one format per kernel-driver message.
const UsbFamilyLog kLog = {
    TAG,
    "[%d]: libusb_init failed, ret= %d\r\n",
    "[%d]: libusb_get_device_list failed, ret= %d\r\n",
    6,
    "[%d]: libusb_get_device_descriptor failed, ret= %d\r\n",
    "[%d]: libusb_init failed ret=%d\r\n",
    "[%d]: libusb_get_device_list failed ret=%d\r\n",
    "[%d]: libusb_get_device_descriptor failed ret=%d\r\n",
    "[%d]: inEndpoint=%d, outEndpoint=%d\r\n",
    "[%d]: inEndpoint is null outEndpoint is null\r\n",
    "[%d]: inEndpoint=%d, outEndpoint=%d: a device needs both\r\n",
    "[%d]: libusb_open failed ret=%d\r\n",
    false,
};

} // namespace

// Matches UsbBuilder, so usbOpenRecord can call it; its one addition to usbBuildHandle is this
// family's log table.
XUSBDeviceHandle* xlibusbopen(libusb_context* ctx, libusb_device* dev, const _XUSBDevice* device, int openMode)
{
    return usbBuildHandle(kLog, ctx, dev, device, openMode);
}

int IMPL_ControlTransfer(XUSBDeviceHandle* h, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                         unsigned char* data, uint16_t length, unsigned int timeout)
{
    return libusb_control_transfer(h->devHandle, requestType, request, value, index, data, length, timeout);
}

int IMPL_TransferWrite(XUSBDeviceHandle* h, unsigned char* data, int length, int* transferred, unsigned int timeout)
{
    return libusb_bulk_transfer(h->devHandle, h->outEndpoint, data, length, transferred, timeout);
}

int IMPL_TransferRead(XUSBDeviceHandle* h, unsigned char* data, int length, int* transferred, unsigned int timeout)
{
    return libusb_bulk_transfer(h->devHandle, h->inEndpoint, data, length, transferred, timeout);
}

// The descriptor type goes in the high byte of the request value and the string index in the low
// byte: index 2 gives 0x0302. Index 0 with langid 0 asks for the table of supported languages.
int mylibusb_get_string_descriptor(libusb_device_handle* devh, uint8_t index, uint16_t langid, unsigned char* data,
                                   int length)
{
    return libusb_control_transfer(devh, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                   uint16_t((LIBUSB_DT_STRING << 8) | index), langid, data, uint16_t(length),
                                   kStringTimeoutMs);
}

int mylibusb_get_string_descriptor_ascii(libusb_device_handle* devh, uint8_t index, unsigned char* data, int length)
{
    // Index 0 is how a device descriptor says it has no such string, and length must leave room
    // for at least the terminator.
    if (index == 0 || length < 1)
        return LIBUSB_ERROR_INVALID_PARAM;
    unsigned char desc[kStringBufferSize];
    int r = mylibusb_get_string_descriptor(devh, 0, 0, desc, sizeof desc);
    if (r < 0)
        return r;
    // Two header bytes and one language id are the least that can be used. The id is
    // little-endian, so the bytes 09 04 give 0x0409, and the first language listed is the one
    // requested.
    if (r < 4)
        return LIBUSB_ERROR_IO;
    const uint16_t langid = uint16_t(desc[2] | (desc[3] << 8));
    r = mylibusb_get_string_descriptor(devh, index, langid, desc, sizeof desc);
    if (r < 0)
        return r;
    // The first byte is the length the device claims. One larger than what arrived is refused,
    // because the loop below trusts it as its bound.
    if (desc[1] != LIBUSB_DT_STRING || desc[0] > r)
        return LIBUSB_ERROR_IO;
    // Each unit becomes one byte: its low byte as it stands when the high byte is 0, otherwise
    // '?'. A length byte of 10 gives four characters; with length 3 only two are kept, followed by
    // the NUL.
    int n = 0;
    // Whole UTF-16 units only: an odd length byte never reads past what arrived.
    for (int i = 2; i + 1 < desc[0] && n < length - 1; i += 2)
        data[n++] = desc[i + 1] != 0 ? '?' : desc[i];
    data[n] = '\0';
    return n;
}

extern "C" {

ZZ_API int XUSBDevAPI_EnumDevice(uint16_t vid, uint16_t pid, _XUSBDevice* list, int max)
{
    return ZZ_NoThrow(0, [&] { return usbEnumerate(kLog, vid, pid, list, max); });
}

// Both ids must match exactly; 0 is no wildcard here, unlike in the enumeration. Returns 1 for the
// first match, and 0 when there is none or libusb fails.
static int searchDevice(uint16_t vid, uint16_t pid, const char* wantedSerial, _XUSBDevice* out)
{
    if (out == nullptr)
        return 0;
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) < 0)
        return 0;
    libusb_device** devs = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &devs);
    if (n < 0) {
        libusb_exit(ctx);
        return 0;
    }
    const bool anySerial = wantedSerial == nullptr || wantedSerial[0] == '\0';
    int found = 0;
    for (ssize_t i = 0; i < n && !found; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(devs[i], &desc) < 0 || desc.idVendor != vid || desc.idProduct != pid)
            continue;
        // out->serialNumber also serves as the work buffer, so after a result of 0 it may hold the
        // serial of a device that was passed over, with the other fields unchanged.
        usbReadSerial(devs[i], desc, out->serialNumber, SerialFirstTry::AtOnce);
        if (!anySerial && std::strcmp(wantedSerial, out->serialNumber) != 0)
            continue;
        out->vid = desc.idVendor;
        out->pid = desc.idProduct;
        out->bus_number = libusb_get_bus_number(devs[i]);
        out->device_address = libusb_get_device_address(devs[i]);
        found = 1;
    }
    libusb_free_device_list(devs, 1);
    libusb_exit(ctx);
    return found;
}

ZZ_API int XUSBDevAPI_SearchDevice(uint16_t vid, uint16_t pid, const char* wantedSerial, _XUSBDevice* out)
{
    return ZZ_NoThrow(0, [&] { return searchDevice(vid, pid, wantedSerial, out); });
}

// Any openMode other than mass storage and HID searches for bulk endpoints.
ZZ_API void* XUSBDevAPI_OpenDevice(_XUSBDevice* device, int openMode)
{
    return ZZ_NoThrow<void*>(nullptr, [&] { return usbOpenRecord(kLog, device, openMode, xlibusbopen); });
}

ZZ_API int XUSBDevAPI_CloseDevice(void* handle)
{
    return ZZ_NoThrow(ZZ_ERR_INTERNAL, [&] { return usbCloseHandle(handle); });
}

ZZ_API int XUSBDevAPI_ControlTransfer(void* handle, uint8_t requestType, uint8_t request, uint16_t value,
                                      uint16_t index, unsigned char* data, uint16_t length, unsigned int timeout)
{
    return usbWithHandle(handle, -1, [&](XUSBDeviceHandle* h) {
        Sleep(kWritePauseMs);
        XLogPrintf(3, TAG, "[%d]: XUSBDevAPI_ControlTransfer requestType=%02X,request=%02X, value=%d, index=%d\r\n",
                   __LINE__, requestType, request, value, index);
        // The result is the number of data bytes moved or a negative libusb error.
        const int r = IMPL_ControlTransfer(h, requestType, request, value, index, data, length, timeout);
        XDump("control", reinterpret_cast<const char*>(data), r);
        return r;
    });
}

ZZ_API int XUSBDevAPI_TransferWrite(void* handle, unsigned char* data, int length, int* transferred,
                                    unsigned int timeout)
{
    return usbWithHandle(handle, -1, [&](XUSBDeviceHandle* h) {
        Sleep(kWritePauseMs);
        *transferred = 0;
        // Returns libusb's status, 0 for success, with the count in transferred. A timeout can
        // come back negative after part of the data went out, so a caller has to look at both. A
        // rejected handle leaves transferred unwritten.
        const int r = IMPL_TransferWrite(h, data, length, transferred, timeout);
        if (r < 0)
            XLogPrintf(6, TAG, "[%d]: libusb_bulk_transfer ret=%d\r\n", __LINE__, r);
        XDump("write", reinterpret_cast<const char*>(data), *transferred);
        return r;
    });
}

ZZ_API int XUSBDevAPI_TransferRead(void* handle, unsigned char* data, int length, int* transferred,
                                   unsigned int timeout)
{
    return usbWithHandle(handle, -1, [&](XUSBDeviceHandle* h) {
        *transferred = 0;
        const int r = IMPL_TransferRead(h, data, length, transferred, timeout);
        XDump("read", reinterpret_cast<const char*>(data), *transferred);
        return r;
    });
}

ZZ_API void XUSBDevAPI_ResetPort(void* handle)
{
    // The mutex is held over all three steps, so no transfer on this handle runs while the
    // interface is released.
    usbWithHandle(handle, 0, [](XUSBDeviceHandle* h) {
        libusb_release_interface(h->devHandle, h->interfacenum);
        libusb_reset_device(h->devHandle);
        libusb_claim_interface(h->devHandle, h->interfacenum);
        return 0;
    });
}

ZZ_API int XUSBDevAPI_GetSerial(void* handle, char* buf, int size)
{
    return usbGetSerial(handle, buf, size, mylibusb_get_string_descriptor_ascii);
}

ZZ_API int XUSBDevAPI_GetModel(void* handle, char* buf, int size)
{
    return usbWithHandle(handle, -1, [&](XUSBDeviceHandle* h) {
        // Uses the string index saved at open, so only the text is requested now. A device without
        // a product string gives LIBUSB_ERROR_INVALID_PARAM.
        return mylibusb_get_string_descriptor_ascii(h->devHandle, h->deviceDescriptor.iProduct,
                                                    reinterpret_cast<unsigned char*>(buf), size);
    });
}

ZZ_API int XUSBDevAPI_GetManufacturer(void* handle, char* buf, int size)
{
    return usbWithHandle(handle, -1, [&](XUSBDeviceHandle* h) {
        return mylibusb_get_string_descriptor_ascii(h->devHandle, h->deviceDescriptor.iManufacturer,
                                                    reinterpret_cast<unsigned char*>(buf), size);
    });
}

ZZ_API int XUSBDevAPI_GetVID_PID_REV(void* handle, uint32_t* vid, uint32_t* pid, uint32_t* rev)
{
    // Answers from the saved descriptor without any USB traffic. The revision is binary-coded
    // decimal: 0x0210 means 2.10. A rejected handle leaves all three outputs unwritten.
    return usbWithHandle(handle, -1, [&](XUSBDeviceHandle* h) {
        *vid = h->deviceDescriptor.idVendor;
        *pid = h->deviceDescriptor.idProduct;
        *rev = h->deviceDescriptor.bcdDevice;
        return 0;
    });
}

} // extern "C"
