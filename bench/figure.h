// SPDX-License-Identifier: Apache-2.0
// The one line format bench/run collects from every benchmark into its table:
// "figure | <name> | <value> | <unit>", printed beside the human text.
#pragma once

#include <cmath>
#include <cstdio>

namespace zzbench {

inline void figure(const char* name, double value, const char* unit)
{
    // About three significant digits: enough to compare runs, no noise digits.
    const double size = std::fabs(value);
    const int decimals = size >= 100 ? 0 : size >= 10 ? 1 : size >= 1 ? 2 : 3;
    std::printf("figure | %s | %.*f | %s\n", name, decimals, value, unit);
}

} // namespace zzbench
