// SPDX-License-Identifier: Apache-2.0
// Timing helpers shared by every module.
#pragma once

#include <cstdint>

// Suspends the calling thread for ms milliseconds.
void Sleep(int ms);
// Wall-clock time of day in milliseconds, wrapping at 2^32; compare readings only
// through unsigned differences (GetTickCount() - start).
uint32_t GetTickCount();
