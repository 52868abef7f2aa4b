// SPDX-License-Identifier: Apache-2.0
// Time bounds of the tests on machines slower than the one they were written on. ZZ_TIME_SCALE
// (a factor of at least 1; scripts/cross-test sets it for the emulated target) stretches the
// leeway a bound gives the code's own work, never the waits the code is meant to keep: a
// bound of "the 1000 ms budget plus 500 ms" becomes 1000 + 500 x the factor.
#pragma once

#include <cmath>
#include <cstdlib>

namespace zztest {

inline double timeScale()
{
    const char* value = std::getenv("ZZ_TIME_SCALE");
    const double scale = value != nullptr ? std::atof(value) : 1.0;
    return scale > 1.0 ? scale : 1.0;
}

// ms milliseconds of leeway, stretched by the factor.
inline long long slackMs(long long ms)
{
    return std::llround(static_cast<double>(ms) * timeScale());
}

// At most n wakeups of a wait for a paced sender, stretched by the factor: on a slower machine
// (an emulated one, whose own locks add to the thread's switches) the bytes come in more bursts.
inline long long slackWakeups(long long n)
{
    return std::llround(static_cast<double>(n) * timeScale());
}

} // namespace zztest
