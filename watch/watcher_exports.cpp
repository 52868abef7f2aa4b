// SPDX-License-Identifier: Apache-2.0
// C exports of the watcher. The record a caller holds outlives the watcher inside it, so that
// a call racing with the close, or coming after it, is refused instead of touching freed memory.
#include "support/c_boundary.h"
#include "watch/field_watcher.h"
#include "zuzarizez.h"

#include <deque>
#include <memory>

namespace {

constexpr uint32_t kWatcherMagic = 0x57a7c4e5u;
constexpr size_t kRetiredKept = 256;

} // namespace

struct ZZ_Watcher {
    std::atomic<uint32_t> magic{kWatcherMagic};
    std::mutex mutex; // guards users and the watcher's end
    std::condition_variable idle;
    int users = 0;
    std::unique_ptr<zzwatch::FieldWatcher> watcher;
};

namespace {

std::mutex g_retiredMutex;
std::deque<std::unique_ptr<ZZ_Watcher>> g_retired;

// Runs f on the watcher unless it is (being) closed (then `refused`); the close waits for
// every such call. An exception from f gives `failed`.
template <typename R, typename F>
R use(ZZ_Watcher* w, R refused, R failed, F&& f)
{
    if (w == nullptr || w->magic != kWatcherMagic)
        return refused;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        if (w->magic != kWatcherMagic)
            return refused;
        ++w->users;
    }
    struct Leave {
        ZZ_Watcher* w;
        ~Leave()
        {
            std::lock_guard<std::mutex> lock(w->mutex);
            if (--w->users == 0)
                w->idle.notify_all();
        }
    } leave{w};
    return ZZ_NoThrow(failed, [&] { return f(*w->watcher); });
}

ZZ_Watcher* create(zzwatch::ReaderSource source, int pollMs, int flags)
{
    return ZZ_NoThrow<ZZ_Watcher*>(nullptr, [&] {
        auto w = std::make_unique<ZZ_Watcher>();
        w->watcher =
            std::make_unique<zzwatch::FieldWatcher>(std::move(source), pollMs, (flags & ZZ_WATCH_FINGERPRINT) != 0);
        return w.release();
    });
}

} // namespace

extern "C" {

ZZ_API ZZ_Watcher* SDT_WatchSerial(const char* path, int baud, int pollMs, int flags)
{
    if (path == nullptr || *path == '\0')
        return nullptr;
    return create(zzwatch::ReaderSource{false, path, baud, ""}, pollMs, flags);
}

ZZ_API ZZ_Watcher* SDT_WatchUsb(const char* serial, int pollMs, int flags)
{
    return create(zzwatch::ReaderSource{true, "", 0, serial != nullptr ? serial : ""}, pollMs, flags);
}

ZZ_API int SDT_WatcherNext(ZZ_Watcher* watcher, int timeoutMs, ZZ_WatchEvent* event)
{
    if (event == nullptr)
        return ZZ_ERR_HANDLE;
    return use(watcher, int(ZZ_ERR_HANDLE), int(ZZ_ERR_INTERNAL),
               [&](zzwatch::FieldWatcher& w) { return w.next(timeoutMs, *event); });
}

ZZ_API void* SDT_WatcherReader(ZZ_Watcher* watcher, _XUSBDevice* usbDevice)
{
    return use(watcher, static_cast<void*>(nullptr), static_cast<void*>(nullptr),
               [&](zzwatch::FieldWatcher& w) { return w.reader(usbDevice); });
}

ZZ_API void SDT_WatcherCancel(ZZ_Watcher* watcher)
{
    use(watcher, 0, 0, [](zzwatch::FieldWatcher& w) {
        w.cancel();
        return 0;
    });
}

ZZ_API void SDT_WatcherClose(ZZ_Watcher* watcher)
{
    if (watcher == nullptr || watcher->magic != kWatcherMagic)
        return;
    ZZ_NoThrow([&] {
        std::unique_lock<std::mutex> lock(watcher->mutex);
        if (watcher->magic != kWatcherMagic)
            return;
        watcher->magic = 0; // no new call gets in from here on
        watcher->watcher->cancel();
        watcher->idle.wait(lock, [&] { return watcher->users == 0; });
        lock.unlock();
        watcher->watcher.reset(); // closes the reader
        std::lock_guard<std::mutex> retired(g_retiredMutex);
        g_retired.emplace_back(watcher);
        if (g_retired.size() > kRetiredKept)
            g_retired.pop_front();
    });
}

} // extern "C"
