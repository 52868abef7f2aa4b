// SPDX-License-Identifier: Apache-2.0
// The C boundary: no C++ exception may leave an export. Its caller is C code, or a JVM
// through the Java natives, and cannot catch one: the process would end.
#pragma once

#include <utility>

// Runs body and returns its result; any exception (std::bad_alloc above all) becomes
// `failure` instead.
template <typename R, typename Body>
R ZZ_NoThrow(R failure, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

// The same for exports that return nothing.
template <typename Body>
void ZZ_NoThrow(Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}
