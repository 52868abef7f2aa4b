// SPDX-License-Identifier: Apache-2.0
// Timing helpers: a millisecond sleep and a 32-bit millisecond wall clock.
#include "support/pd_linux.h"

#include <cerrno>
#include <ctime>
#include <sys/time.h>

void Sleep(int ms)
{
    // A non-positive delay returns at once (an unsigned microsecond count would turn a
    // negative one into a sleep of over an hour); splitting into seconds keeps large
    // delays from overflowing, and a signal does not cut the delay short.
    if (ms <= 0)
        return;
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

uint32_t GetTickCount()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    const uint64_t ms = static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
    return static_cast<uint32_t>(ms);
}
