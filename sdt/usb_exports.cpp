// C exports of the USB reader family.
#include "zuzarizez.h"

#include <cstdio>

namespace {
constexpr uint16_t kReaderVid = 0x0400;
constexpr uint16_t kReaderPid = 0xC35A;
} // namespace

extern "C" {

ZZ_API int SDT_EnumDevice(_XUSBDevice* list, int capacity)
{
    const int ret = XUSBDevAPI_EnumDevice(kReaderVid, kReaderPid, list, capacity);
    std::printf("XUSBDevAPI_EnumDevice ret=%d\r\n", ret);
    std::fflush(stdout);
    return ret;
}

ZZ_API void* SDT_OpenDevice(_XUSBDevice* device)
{
    return SDT_OpenDevice2(device, nullptr, 0);
}

} // extern "C"
