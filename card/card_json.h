// SPDX-License-Identifier: Apache-2.0
// The one JSON object of a decoded card.
#pragma once

#include "zuzarizez.h"

#include <string>

// The JSON of `card` with ZZ_JSON_* flags; throws only what allocation throws.
std::string cardJson(const ZZ_Card& card, int flags);
