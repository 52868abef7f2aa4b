// SPDX-License-Identifier: Apache-2.0
// Median wall time of repeated runs, for the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace zzbench {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double medianMs(int runs, F&& f)
{
    std::vector<double> ms;
    ms.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return median(std::move(ms));
}

// Times each of the tasks once a run, taking turns in every order, so that a change of the
// machine's load weighs on all alike; per run, each task's milliseconds less the first
// task's (the baseline). Returns the median of each task's time, then the median of each
// paired difference (tasks[1] - tasks[0], ...).
inline std::vector<double> medianMsEachAndOverFirst(int runs, const std::vector<std::function<void()>>& tasks)
{
    const size_t n = tasks.size();
    std::vector<std::vector<double>> ms(n), over(n);
    for (int run = 0; run < runs; ++run) {
        std::vector<double> t(n);
        for (size_t k = 0; k < n; ++k) {
            const size_t which = (size_t(run) + k) % n;
            const auto t0 = std::chrono::steady_clock::now();
            tasks[which]();
            t[which] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        }
        for (size_t k = 0; k < n; ++k) {
            ms[k].push_back(t[k]);
            over[k].push_back(t[k] - t[0]);
        }
    }
    std::vector<double> result;
    for (size_t k = 0; k < n; ++k)
        result.push_back(median(ms[k]));
    for (size_t k = 1; k < n; ++k)
        result.push_back(median(over[k]));
    return result;
}

} // namespace zzbench
