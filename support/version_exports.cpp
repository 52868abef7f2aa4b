// SPDX-License-Identifier: Apache-2.0
// C export of the library's own version, the one of the header it was built with.
#include "zuzarizez.h"

extern "C" {

ZZ_API const char* SDT_GetLibraryVersion(int* major, int* minor, int* patch)
{
    if (major != nullptr)
        *major = ZZ_VERSION_MAJOR;
    if (minor != nullptr)
        *minor = ZZ_VERSION_MINOR;
    if (patch != nullptr)
        *patch = ZZ_VERSION_PATCH;
    return ZZ_VERSION_STRING;
}

} // extern "C"
