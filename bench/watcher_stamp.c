// SPDX-License-Identifier: Apache-2.0
// Preloaded (LD_PRELOAD) into a program on the shared library, the tool or the Java virtual
// machine: stands in for SDT_WatcherNext, which they and the library's own natives reach
// through the dynamic linker, and notes on CLOCK_MONOTONIC when the real call returns an
// event. That is the library's moment, from which a benchmark times the event's way to the
// face. The last moment is kept for watcher_stamp_last(); with ZZ_WATCHER_STAMP_FD naming an
// open descriptor, each is also written there as a line "<event kind> <nanoseconds>".
#include "watcher_stamp.h"
#include "zuzarizez.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef int (*WatcherNext)(ZZ_Watcher*, int, ZZ_WatchEvent*);

static long long lastNs;
static int stampFd = -1;

__attribute__((constructor)) static void readStampFd(void)
{
    const char* fd = getenv("ZZ_WATCHER_STAMP_FD");
    if (fd != NULL && *fd != '\0')
        stampFd = atoi(fd);
}

static WatcherNext realWatcherNext(void)
{
    static WatcherNext real;
    WatcherNext found = __atomic_load_n(&real, __ATOMIC_ACQUIRE);
    if (found == NULL) {
        // The library itself, by its soname, as loaded already: RTLD_NEXT does not reach a
        // library the virtual machine has opened with dlopen.
        void* library = dlopen(ZZ_LIBRARY_SONAME, RTLD_LAZY | RTLD_NOLOAD);
        found = library == NULL ? NULL : (WatcherNext)dlsym(library, "SDT_WatcherNext");
        __atomic_store_n(&real, found, __ATOMIC_RELEASE);
    }
    return found;
}

long long watcher_stamp_last(void)
{
    return __atomic_load_n(&lastNs, __ATOMIC_ACQUIRE);
}

// Seen by the dynamic linker, ahead of the library's (the project hides symbols by default).
__attribute__((visibility("default"))) int SDT_WatcherNext(ZZ_Watcher* watcher, int timeoutMs, ZZ_WatchEvent* event)
{
    const WatcherNext real = realWatcherNext();
    if (real == NULL) {
        fprintf(stderr, "watcher stamp: no " ZZ_LIBRARY_SONAME " loaded\n");
        return ZZ_ERR_INTERNAL;
    }
    const int result = real(watcher, timeoutMs, event);
    if (result != ZZ_SW_SUCCESS)
        return result;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
    __atomic_store_n(&lastNs, ns, __ATOMIC_RELEASE);
    const int fd = __atomic_load_n(&stampFd, __ATOMIC_RELAXED);
    if (fd >= 0) {
        char line[48];
        const int n = snprintf(line, sizeof line, "%d %lld\n", event->kind, ns);
        if (write(fd, line, (size_t)n) != n)
            __atomic_store_n(&stampFd, -1, __ATOMIC_RELAXED); // the reader has gone: stop
    }
    return result;
}
