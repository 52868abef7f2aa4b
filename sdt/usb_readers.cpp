// SPDX-License-Identifier: Apache-2.0
#include "sdt/usb_readers.h"

#include <cerrno>

void* ZZ_OpenUsbReader(const char* serial, _XUSBDevice& device, int& error)
{
    device = _XUSBDevice{};
    if (XUSBDevAPI_SearchDevice(ZZ_READER_VID, ZZ_READER_PID, serial, &device) != 1) {
        error = ENODEV;
        return nullptr;
    }
    // Cleared first, so that a nonzero value after a failed open comes from that open and not from
    // an earlier call.
    errno = 0;
    void* handle = SDT_OpenDevice(&device);
    error = handle != nullptr ? 0 : errno != 0 ? errno : EBUSY;
    return handle;
}
