// SPDX-License-Identifier: Apache-2.0
// umockdev hands what the test thread's calls into it create over to its worker thread
// through GLib's own locks and atomics, which ThreadSanitizer cannot see; it then reports
// umockdev's internal hand-over as data races. While an UnseenByTsan lives, the calling
// thread's memory accesses are not recorded (its locks still are). Keep it around calls
// into umockdev only: all else, the worker thread and our callbacks on it included, stays
// checked.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace zzemu::usb {

struct UnseenByTsan {
#if defined(__SANITIZE_THREAD__)
    UnseenByTsan()
    {
        __tsan_ignore_thread_begin();
    }
    ~UnseenByTsan()
    {
        __tsan_ignore_thread_end();
    }
#else
    UnseenByTsan() {}
#endif
    UnseenByTsan(const UnseenByTsan&) = delete;
    UnseenByTsan& operator=(const UnseenByTsan&) = delete;
};

} // namespace zzemu::usb
