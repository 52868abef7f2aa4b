// SPDX-License-Identifier: Apache-2.0
// A built-in sample card, parsed, for the benchmarks.
#pragma once

#include "card_model.h"
#include "sample_cards.h"

#include <cstdio>
#include <string>

namespace zzbench {

// The sample card `name` into `card`; false, having said why, when it does not parse.
inline bool sampleCard(const char* name, zzemu::CardModel& card)
{
    std::string error;
    if (zzemu::parseCard(zzemu::sampleCardText(name), ".", card, error))
        return true;
    std::fprintf(stderr, "sample %s: %s\n", name, error.c_str());
    return false;
}

} // namespace zzbench
