// SPDX-License-Identifier: Apache-2.0
// C exports of the log family.
#include "support/c_boundary.h"
#include "support/logprintf.h"
#include "zuzarizez.h"

extern "C" {

ZZ_API void SDT_SetLogLevel(int level)
{
    ZZ_NoThrow([&] { XSetLogLevel(level); });
}

ZZ_API void SDT_ConfigLog(int level, int type, const char* fileName)
{
    // XConfigLog only reads the name.
    ZZ_NoThrow([&] { XConfigLog(level, type, const_cast<char*>(fileName)); });
}

} // extern "C"
