// SPDX-License-Identifier: Apache-2.0
#include "fuzz/virtual_clock.h"

#include "support/pd_linux.h"

namespace {
// Microseconds since the start. Every reading costs a little, as a real one does, so that a
// loop that only watches the clock still comes to its end.
uint64_t g_micros = 0;
uint32_t g_startMs = 0;
constexpr uint64_t kReadingCostUs = 10;
} // namespace

namespace vclock {
void reset(uint32_t startMs)
{
    g_startMs = startMs;
    g_micros = 0;
}

void advance(uint32_t ms)
{
    g_micros += uint64_t(ms) * 1000u;
}
} // namespace vclock

void Sleep(int ms)
{
    if (ms > 0)
        vclock::advance(uint32_t(ms));
}

uint32_t GetTickCount()
{
    g_micros += kReadingCostUs;
    return g_startMs + uint32_t(g_micros / 1000u);
}
