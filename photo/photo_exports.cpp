// SPDX-License-Identifier: Apache-2.0
// C exports of the photo family.
#include "photo/photo.h"
#include "support/c_boundary.h"
#include "zuzarizez.h"

extern "C" {

// Passes the arguments of both photo conversions through unchanged and returns their results,
// wrapped in ZZ_NoThrow with ZZ_ERR_INTERNAL so that no C++ exception reaches a C caller.
ZZ_API int SDT_Wlt2Bgr24(const unsigned char* wltData, unsigned char* imageData, int cbImageData)
{
    return ZZ_NoThrow(ZZ_ERR_INTERNAL, [&] { return Wlt2Bgr24(wltData, imageData, cbImageData); });
}

ZZ_API int SDT_Wlt2BmpBuffer(const unsigned char* wltData, unsigned char* imageData, int cbImageData)
{
    return ZZ_NoThrow(ZZ_ERR_INTERNAL, [&] { return Wlt2BmpBuffer(wltData, imageData, cbImageData); });
}

} // extern "C"
