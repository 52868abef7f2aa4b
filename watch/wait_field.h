// SPDX-License-Identifier: Apache-2.0
// Waiting for the reader's field to change: a search per poll, the sleeps between them cut
// short by a cancellation. SDT_WaitForCard waits for a card; the Java API also waits for
// the card to leave.
#pragma once

#include "watch/cancel.h"

namespace zzwatch {

// Until a card is in the field (card true: ZZ_SW_CARD_FOUND) or none is (card false:
// ZZ_SW_SUCCESS); otherwise as SDT_WaitForCard: ZZ_ERR_TIMEOUT, ZZ_ERR_CANCELLED, or the
// search result that is neither a card nor no card.
int waitForField(void* handle, bool card, int timeoutMs, int pollMs, ZZ_Cancel* cancel);

} // namespace zzwatch
