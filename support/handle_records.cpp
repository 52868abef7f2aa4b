// SPDX-License-Identifier: Apache-2.0
#include "support/handle_records.h"

void* HandleRecordPool::take(void* (*create)(), void (*destroy)(void*)) noexcept
{
    // Under the lock throughout, so the bound on the records is exact.
    std::lock_guard<std::mutex> guard(lock_);
    if (retired_.size() > HANDLE_RECORDS_KEPT) {
        void* r = retired_.front();
        retired_.pop_front();
        return r;
    }
    void* r = create();
    if (r == nullptr)
        return nullptr;
    try {
        records_.insert(r);
    } catch (...) { // out of memory: a record nobody can look up must not be handed out
        destroy(r);
        return nullptr;
    }
    return r;
}

void HandleRecordPool::retire(void* record) noexcept
{
    std::lock_guard<std::mutex> guard(lock_);
    try {
        retired_.push_back(record);
    } catch (...) {
        // Out of memory: the record is never reused, and its handle stays refused.
    }
}

bool HandleRecordPool::owns(const void* p) const noexcept
{
    if (p == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    return records_.count(p) != 0;
}
