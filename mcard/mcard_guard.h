// SPDX-License-Identifier: Apache-2.0
// The guard of the card-module exports: the reader-handle guard, refusing USB readers
// (which have no card module) before it takes the lock. Exceptions end in SDT_Guarded.
#pragma once

#include "sdt/commhelper.h"
#include "zuzarizez.h"

#include <utility>

template <typename Op>
int VYMF_Guarded(void* handle, Op&& op) noexcept
{
    const SDTDeviceHandle* h = SDT_UsableHandle(handle);
    if (h != nullptr && h->channelKind != SDT_CHANNEL_SERIAL)
        return ZZ_MF_ERR_USB;
    return SDT_Guarded(handle, std::forward<Op>(op));
}
