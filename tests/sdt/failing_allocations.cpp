// SPDX-License-Identifier: Apache-2.0
#include "failing_allocations.h"

#include <cstdlib>
#include <new>

namespace {
thread_local int t_failing = 0;
} // namespace

FailingAllocations::FailingAllocations()
{
    ++t_failing;
}

FailingAllocations::~FailingAllocations()
{
    --t_failing;
}

// Every form is replaced, deletes included, so that allocation and release always pair up
// (the sanitizers' own operators would otherwise see frees of blocks they never handed out).
void* operator new(std::size_t size)
{
    if (t_failing > 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return t_failing > 0 ? nullptr : std::malloc(size != 0 ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return ::operator new(size, tag);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
