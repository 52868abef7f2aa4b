// Median wall time of repeated runs, for the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace zzbench {

template <typename F> double medianMs(int runs, F&& f)
{
    std::vector<double> ms;
    ms.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace zzbench
