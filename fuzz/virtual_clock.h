// SPDX-License-Identifier: Apache-2.0
// The fuzz targets' clock, linked in place of support/pd_linux.cpp: time passes only when
// the code under test sleeps or waits, so a silence limit costs no real time.
#pragma once

#include <cstdint>

namespace vclock {
// Starts the clock at `startMs` (a start near 2^32 makes the waits cross the wrap).
void reset(uint32_t startMs);
// Lets ms milliseconds pass, as a wait would.
void advance(uint32_t ms);
} // namespace vclock
