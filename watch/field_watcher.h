// SPDX-License-Identifier: Apache-2.0
// The watcher behind ZZ_Watcher: one reader, opened again whenever it goes, and the events of
// its field. It has no thread: the threads inside next() do the polling, one at a time.
#pragma once

#include "watch/cancel.h"
#include "zuzarizez.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zzwatch {

// Where the reader is: a serial port by its path, or a USB reader by its serial number.
struct ReaderSource {
    bool usb = false;
    std::string path; // serial: reopened by this name, never by what a link pointed at
    int baud = 0;
    std::string serial; // USB: empty for the first reader
};

struct Event {
    int kind = 0, family = ZZ_FAMILY_SDT, result = ZZ_SW_SUCCESS, step = 0;
    std::vector<unsigned char> text, photo, fingerprint;
    std::unique_ptr<ZZ_Card> card; // a placed card's blocks decoded; null for other events
};

class FieldWatcher {
public:
    FieldWatcher(ReaderSource source, int pollMs, bool withFingerprint);
    ~FieldWatcher();
    FieldWatcher(const FieldWatcher&) = delete;
    FieldWatcher& operator=(const FieldWatcher&) = delete;

    // The C calls, with their results.
    int next(int timeoutMs, ZZ_WatchEvent& out);
    void* reader(_XUSBDevice* usbDevice);
    void cancel();

private:
    // One look at the reader and its field, on the polling thread without the lock held;
    // sets due_.
    std::vector<Event> poll();
    // The search, and the read of a card that has just come, in one hold of the reader.
    void look(void* reader, int& found, bool& there, Event& card);
    // Opens the reader; false with the event that says why.
    bool open(Event& failure);
    // The reader stopped answering or did not open: close it and say so (once per loss).
    void lost(Event why, std::vector<Event>& events);
    void closeReader();

    const ReaderSource source_;
    const ZZ_Clock::duration interval_;
    const bool withFingerprint_;

    std::mutex mutex_; // guards what follows
    std::condition_variable changed_;
    std::deque<Event> pending_;
    bool cancelled_ = false;
    bool polling_ = false; // a thread is in poll()
    ZZ_Clock::time_point nextPoll_;
    void* reader_ = nullptr;
    _XUSBDevice usbDevice_{};

    // Used by the polling thread alone.
    bool away_ = false;              // reported lost, not answering yet
    bool cardInField_ = false;       // the card there has been read, or tried once
    ZZ_Clock::duration reopenAfter_; // the next wait for a lost reader
    ZZ_Clock::duration due_;         // from the start of the last poll to the next
};

} // namespace zzwatch
