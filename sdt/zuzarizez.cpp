// SPDX-License-Identifier: Apache-2.0
// C exports of the reader handle family.
#include "zuzarizez.h"
#include "sdt/commhelper.h"
#include "support/c_boundary.h"

extern "C" {

ZZ_API void* SDT_OpenDevice2(_XUSBDevice* device, const char* port, int baud)
{
    return ZZ_NoThrow<void*>(nullptr, [&] { return CCommHelper::SDT_OpenDevice(device, port, baud); });
}

ZZ_API int SDT_CloseDevice(void* handle)
{
    return SDT_CloseGuarded(handle);
}

} // extern "C"
