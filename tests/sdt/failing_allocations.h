// SPDX-License-Identifier: Apache-2.0
// Allocation failure on demand: while a FailingAllocations lives, every operator new on its
// thread throws std::bad_alloc (the nothrow forms give NULL). Other threads, the emulator's
// among them, allocate as usual. The program replaces the global operator new for this, so
// link failing_allocations.cpp into one test program of its own.
#pragma once

class FailingAllocations {
public:
    FailingAllocations();
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};
