// SPDX-License-Identifier: Apache-2.0
// Waiting for a card, or for the field to be empty: a search per poll, the sleeps between
// them cut short by a cancellation.
#include "sdt/commhelper.h"
#include "support/c_boundary.h"
#include "watch/wait_field.h"
#include "zuzarizez.h"

#include <algorithm>
#include <thread>

namespace zzwatch {

int waitForField(void* handle, bool card, int timeoutMs, int pollMs, ZZ_Cancel* cancel)
{
    const ZZ_Clock::time_point deadline = ZZ_Deadline(ZZ_Clock::now(), timeoutMs);
    const ZZ_Clock::duration interval = ZZ_PollInterval(pollMs);
    for (;;) {
        if (cancel != nullptr && cancel->cancelled())
            return ZZ_ERR_CANCELLED;
        const ZZ_Clock::time_point searched = ZZ_Clock::now();
        const int found = SDT_SearchResult(SDT_StartFindIDCard(handle, nullptr));
        const int cls = SDT_ResultClass(ZZ_FAMILY_SDT, found);
        if (cls == ZZ_CLASS_NO_CARD && !card)
            return ZZ_SW_SUCCESS;
        if (cls != ZZ_CLASS_NO_CARD && (card || cls != ZZ_CLASS_SUCCESS))
            return found;
        if (ZZ_Clock::now() >= deadline)
            return ZZ_ERR_TIMEOUT;
        const ZZ_Clock::time_point next = std::min(searched + interval, deadline);
        if (cancel != nullptr ? cancel->sleepUntil(next) : (std::this_thread::sleep_until(next), false))
            return ZZ_ERR_CANCELLED;
    }
}

} // namespace zzwatch

extern "C" {

ZZ_API int SDT_WaitForCard(void* handle, int timeoutMs, int pollMs, ZZ_Cancel* cancel)
{
    return ZZ_NoThrow(ZZ_ERR_INTERNAL, [&] { return zzwatch::waitForField(handle, true, timeoutMs, pollMs, cancel); });
}

} // extern "C"
