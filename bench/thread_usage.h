// SPDX-License-Identifier: Apache-2.0
// The calling thread's CPU time and the times it has gone to sleep and been woken so far:
// what a wait costs, read before and after it.
#pragma once

#include <ctime>
#include <sys/resource.h>

namespace zzbench {

struct ThreadUsage {
    double cpuMs;
    long wakeups;
};

inline ThreadUsage threadUsage()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return {double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6, ru.ru_nvcsw};
}

} // namespace zzbench
