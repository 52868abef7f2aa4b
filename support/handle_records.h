// SPDX-License-Identifier: Apache-2.0
// The records behind the handles the library hands out: reader handles (used by the SDT and
// the card-module exports) and USB/HID device handles. A record is never freed: a closed one
// waits until HANDLE_RECORDS_KEPT newer ones have been closed after it and is then reused
// for a new open. Every address the library ever handed out therefore stays readable, and a
// caller's pointer is looked up among the records before anything is read through it: a
// value that is no handle at all (a small number, a freed block, a block that merely starts
// with the right word) is refused without being touched.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <new>
#include <pthread.h>
#include <unordered_set>

// How many closes a closed record waits before it is reused: until then its stale handle is
// refused. The records in memory never exceed this plus the most handles open at once.
constexpr size_t HANDLE_RECORDS_KEPT = 4096;

// The type-free part: which addresses are records, and the queue of closed ones.
class HandleRecordPool {
public:
    // The oldest closed record with HANDLE_RECORDS_KEPT newer ones behind it, else
    // create()'s new one (registered); null when create() or the registration fails.
    void* take(void* (*create)(), void (*destroy)(void*)) noexcept;
    void retire(void* record) noexcept;
    bool owns(const void* p) const noexcept;

private:
    mutable std::mutex lock_;
    std::deque<void*> retired_;
    std::unordered_set<const void*> records_;
};

// The records of one family. Record has a `pthread_mutex_t mutex`, initialised once when
// the record is made; a reused record comes back with its other fields as its last close
// left them, and its mutex free.
template <typename Record>
class HandleRecords {
public:
    Record* take() noexcept { return static_cast<Record*>(pool_.take(create, destroy)); }
    // Only once the record is closed for good: its handle is refused from now on.
    void retire(Record* r) noexcept { pool_.retire(r); }
    // The record behind a caller's handle, or null when the handle is none of them.
    Record* find(void* handle) const noexcept { return pool_.owns(handle) ? static_cast<Record*>(handle) : nullptr; }

private:
    static void* create()
    {
        auto* r = new (std::nothrow) Record{};
        if (r != nullptr)
            pthread_mutex_init(&r->mutex, nullptr);
        return r;
    }
    static void destroy(void* p)
    {
        auto* r = static_cast<Record*>(p);
        pthread_mutex_destroy(&r->mutex);
        delete r;
    }
    HandleRecordPool pool_;
};

// The one set of records of a family, for the process's life (never destroyed, so no
// exit-time order matters).
template <typename Record>
HandleRecords<Record>& handleRecords()
{
    static auto* records = new HandleRecords<Record>;
    return *records;
}
