// SPDX-License-Identifier: Apache-2.0
// C exports of the cancellation.
#include "watch/cancel.h"

#include "support/c_boundary.h"
#include "zuzarizez.h"

#include <new>

extern "C" {

ZZ_API ZZ_Cancel* SDT_CancelCreate(void)
{
    return new (std::nothrow) ZZ_Cancel;
}

ZZ_API void SDT_Cancel(ZZ_Cancel* cancel)
{
    if (cancel != nullptr)
        ZZ_NoThrow([&] { cancel->cancel(); });
}

ZZ_API void SDT_CancelDestroy(ZZ_Cancel* cancel)
{
    delete cancel;
}

} // extern "C"
