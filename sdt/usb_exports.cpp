// SPDX-License-Identifier: Apache-2.0
// C exports of the USB reader family.
#include "sdt/usb_readers.h"
#include "zuzarizez.h"

#include <cstdio>

extern "C" {

ZZ_API int SDT_EnumDevice(_XUSBDevice* list, int capacity)
{
    const int ret = ZZ_EnumReaders(list, capacity);
    std::printf("XUSBDevAPI_EnumDevice ret=%d\r\n", ret);
    std::fflush(stdout);
    return ret;
}

ZZ_API void* SDT_OpenDevice(_XUSBDevice* device)
{
    return SDT_OpenDevice2(device, nullptr, 0);
}

} // extern "C"
