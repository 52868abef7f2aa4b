// SPDX-License-Identifier: Apache-2.0
// Timing helpers: the 32-bit millisecond wall clock and the millisecond sleep.
#include "support/pd_linux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/time.h>

namespace {

uint32_t wallMs()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000u + tv.tv_usec / 1000u);
}

int64_t sleptMs(int ms)
{
    const auto start = std::chrono::steady_clock::now();
    Sleep(ms);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(Timing, TickCountIsWallClockMillisecondsTruncatedTo32Bits)
{
    for (int i = 0; i < 100; ++i) {
        const uint32_t before = wallMs();
        const uint32_t tick = GetTickCount();
        const uint32_t after = wallMs();
        // Unsigned differences, so a wrap between the readings does not matter.
        EXPECT_LE(uint32_t(tick - before), uint32_t(after - before));
    }
}

TEST(Timing, SleepWaitsAtLeastTheGivenMilliseconds)
{
    for (int ms : {1, 30, 120})
        EXPECT_GE(sleptMs(ms), ms) << ms << " ms";
    const uint32_t start = GetTickCount();
    Sleep(50);
    EXPECT_GE(GetTickCount() - start, 50u);
}

TEST(Timing, NonPositiveSleepReturnsAtOnce)
{
    for (int ms : {0, -1, -1000})
        EXPECT_LT(sleptMs(ms), 20) << ms << " ms";
}
