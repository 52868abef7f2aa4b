// SPDX-License-Identifier: Apache-2.0
// The moment the library's watcher last gave an event, as the preloaded stamp sees it.
#pragma once

// CLOCK_MONOTONIC nanoseconds at which SDT_WatcherNext last returned an event; 0 before any.
long long watcher_stamp_last(void) __attribute__((visibility("hidden")));
