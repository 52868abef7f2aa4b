// SPDX-License-Identifier: Apache-2.0
#include "transport/xhidapi.h"

#include "support/logprintf.h"
#include "support/pd_linux.h"

namespace {

// Gives HID devices enumeration, opening, transfers and closing by binding the shared USB code to
// the HID endpoint search and to this family's log texts. Reads and writes pass the handle guard
// and end in one transfer helper, so calls on one handle run one at a time under its mutex, each
// for as long as its transfer lasts.
const char* const TAG = "XHIDAPI";
constexpr int kWritePauseMs = 1;

// Filled by position, in the field order of UsbFamilyLog. The enumeration texts and endpointsFound
// are used without a null check and must stay set; the null ones silence most failures of an open.
const UsbFamilyLog kLog = {
    TAG,
    "[%d]: libusb_init failed, ret= %d\r\n",
    "[%d]:  libusb_get_device_list failed, ret= %d\r\n",
    5,
    "[%d]: libusb_get_device_descriptor failed, ret= %d\r\n",
    nullptr,
    nullptr,
    nullptr,
    "[%d]: inEndpoint=%d, outEndpoint=%d, interfacenum=%d\r\n",
    nullptr,
    nullptr,
    nullptr,
    true,
};

// One synchronous transfer; the count when anything moved, else the library's error.
int hidTransfer(XUSBDeviceHandle* h, uint8_t endpoint, unsigned char* data, int length, int timeout)
{
    int moved = 0;
    const int r = libusb_bulk_transfer(h->devHandle, endpoint, data, length, &moved, unsigned(timeout));
    // Data that moved wins over the error: a timeout after 16 bytes returns 16, and a timeout with
    // none returns the negative code.
    return r < 0 && moved == 0 ? r : moved;
}

} // namespace

XUSBDeviceHandle* xhidusbopen(libusb_context* ctx, libusb_device* dev, const _XUSBDevice* device, int openMode)
{
    return usbBuildHandle(kLog, ctx, dev, device, openMode);
}

int IMPL_HIDTransferWrite(XUSBDeviceHandle* h, unsigned char* data, int length, int timeout)
{
    return hidTransfer(h, h->outEndpoint, data, length, timeout);
}

// Neither checks nor locks the handle, so it has to be called from inside usbWithHandle, as
// XHIDUSB_Read does.
int IMPL_HIDTransferRead(XUSBDeviceHandle* h, unsigned char* data, int length, int timeout)
{
    return hidTransfer(h, h->inEndpoint, data, length, timeout);
}

int XHIDUSB_EnumDevice(uint16_t vid, uint16_t pid, _XUSBDevice* list, int max)
{
    return usbEnumerate(kLog, vid, pid, list, max);
}

void* XHIDUSB_OpenDevice(_XUSBDevice* device)
{
    return usbOpenRecord(kLog, device, kOpenModeHid, xhidusbopen);
}

int XHIDUSB_CloseDevice(void* handle)
{
    return usbCloseHandle(handle);
}

int XHIDUSB_Write(void* handle, unsigned char* data, int length, int timeout)
{
    return usbWithHandle(handle, -1, [&](XUSBDeviceHandle* h) {
        Sleep(kWritePauseMs);
        const int r = IMPL_HIDTransferWrite(h, data, length, timeout);
        XLogPrintf(5, TAG, "[%d]: XHIDUSB_Write send(outEp=%d, length:%d, ret:%d)>>\r\n", __LINE__, h->outEndpoint,
                   length, r);
        XDump("HID write", reinterpret_cast<const char*>(data), length);
        return r;
    });
}

int XHIDUSB_Read(void* handle, unsigned char* data, int length, int timeout)
{
    return usbWithHandle(handle, -1, [&](XUSBDeviceHandle* h) {
        const int r = IMPL_HIDTransferRead(h, data, length, timeout);
        XLogPrintf(3, TAG, "[%d]: XHIDUSB_Read recv(inEp=%d, length:%d, ret:%d)<<\r\n", __LINE__, h->inEndpoint, length,
                   r);
        XDump("HID read", reinterpret_cast<const char*>(data), r);
        return r;
    });
}

int XHIDUSB_GetSerial(void* handle, char* buf, int size)
{
    return usbGetSerial(handle, buf, size, libusb_get_string_descriptor_ascii);
}
