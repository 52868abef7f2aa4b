// SPDX-License-Identifier: Apache-2.0
#include "watch/field_watcher.h"

#include "card/decoded_card.h"
#include "sdt/commhelper.h"
#include "sdt/usb_readers.h"

#include <cerrno>
#include <cstring>

namespace zzwatch {

namespace {

// Turns repeated searches of one reader's field into a queue of events: card placed, card removed,
// read failed, reader lost, reader back. A thread inside next() that finds a poll due runs poll()
// with the mutex released, while other callers wait on changed_ for its events. poll() opens the
// reader if needed, lets look() search and read, and compares the outcome with cardInField_ and
// away_, so that only changes are reported. Those two flags and the wait times belong to the
// polling thread; the queue, the handle and the cancellation are shared under the mutex.
constexpr ZZ_Clock::duration kLongestReopenWait = std::chrono::milliseconds(1000);

// Results after which the reader is not there to ask any more.
bool readerGone(int cls)
{
    return cls == ZZ_CLASS_NO_REPLY || cls == ZZ_CLASS_LINE_LOST || cls == ZZ_CLASS_BAD_ARGUMENT;
}

Event event(int kind, int family = ZZ_FAMILY_SDT, int result = ZZ_SW_SUCCESS, int step = 0)
{
    Event e;
    e.kind = kind;
    e.family = family;
    e.result = result;
    e.step = step;
    return e;
}

void copyBlock(const std::vector<unsigned char>& from, unsigned char* to, unsigned int& length)
{
    length = unsigned(from.size());
    if (!from.empty())
        std::memcpy(to, from.data(), from.size());
}

// The card of a read that succeeded, decoded here so that no caller has to; a read that asked
// for the fingerprint passes a block even when the card has none.
std::unique_ptr<ZZ_Card> decoded(const Event& read, bool withFingerprint)
{
    // An empty vector may give a null data(), which would look like a read that did not ask for a
    // fingerprint. This byte supplies a non-null address to go with length 0.
    static const unsigned char kNoFingerprint = 0;
    const unsigned char* fingerprint = !withFingerprint           ? nullptr
                                       : read.fingerprint.empty() ? &kNoFingerprint
                                                                  : read.fingerprint.data();
    auto card = std::make_unique<ZZ_Card>();
    decodeCard(read.text.data(), int(read.text.size()), read.photo.data(), int(read.photo.size()), fingerprint,
               int(read.fingerprint.size()), *card);
    return card;
}

} // namespace

FieldWatcher::FieldWatcher(ReaderSource source, int pollMs, bool withFingerprint)
    : source_(std::move(source)), interval_(ZZ_PollInterval(pollMs)), withFingerprint_(withFingerprint),
      reopenAfter_(interval_), due_(interval_)
{
    // A reader that does not open is no construction error: the loss becomes the first event of
    // next(), and the first new attempt comes one interval later. With an open reader the first
    // poll is due at once.
    const ZZ_Clock::time_point now = ZZ_Clock::now();
    Event failure;
    if (open(failure)) {
        nextPoll_ = now;
        return;
    }
    std::vector<Event> events;
    lost(std::move(failure), events);
    pending_.assign(std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    nextPoll_ = now + due_;
}

FieldWatcher::~FieldWatcher()
{
    closeReader();
}

int FieldWatcher::next(int timeoutMs, ZZ_WatchEvent& out)
{
    // The order of the checks in the loop matters. A cancellation wins over queued events, and
    // queued events win over the timeout. The deadline is tested only after a due poll, so a
    // timeout of 0 can still poll once and return what it found.
    const ZZ_Clock::time_point deadline = ZZ_Deadline(ZZ_Clock::now(), timeoutMs);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (cancelled_)
            return ZZ_ERR_CANCELLED;
        if (!pending_.empty()) {
            const Event& e = pending_.front();
            out.kind = e.kind;
            out.family = e.family;
            out.result = e.result;
            out.step = e.step;
            copyBlock(e.text, out.text, out.textLen);
            copyBlock(e.photo, out.photo, out.photoLen);
            copyBlock(e.fingerprint, out.fingerprint, out.fingerprintLen);
            if (e.card)
                out.card = *e.card;
            else
                std::memset(&out.card, 0, sizeof out.card); // no earlier holder's data left behind
            pending_.pop_front();
            return ZZ_SW_SUCCESS;
        }
        const ZZ_Clock::time_point now = ZZ_Clock::now();
        if (!polling_ && now >= nextPoll_) {
            polling_ = true;
            // poll() takes this mutex itself through reader(), open() and closeReader(), so
            // holding it here would deadlock. It also lets cancel() and reader() get in during a
            // slow read.
            lock.unlock();
            std::vector<Event> events;
            try {
                events = poll();
            } catch (...) {
                lock.lock();
                // Left set, this flag would keep every later call from polling. nextPoll_ stays in
                // the past, so the next caller tries again at once.
                polling_ = false;
                changed_.notify_all();
                throw;
            }
            lock.lock();
            polling_ = false;
            // Counted from the start of the poll: with 200 ms due and a poll of 150 ms, 50 ms
            // remain. A poll longer than that makes the next one due immediately.
            nextPoll_ = now + due_;
            for (Event& e : events)
                pending_.push_back(std::move(e));
            changed_.notify_all();
            continue;
        }
        if (now >= deadline)
            return ZZ_ERR_TIMEOUT;
        // While another thread polls, its notification ends this wait, so only the deadline limits
        // it. Otherwise the thread has to wake for the next poll too.
        changed_.wait_until(lock, polling_ ? deadline : std::min(nextPoll_, deadline));
    }
}

void* FieldWatcher::reader(_XUSBDevice* usbDevice)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The caller's structure is left untouched for a serial source or while no reader is open.
    if (usbDevice != nullptr && source_.usb && reader_ != nullptr)
        *usbDevice = usbDevice_;
    return reader_;
}

void FieldWatcher::cancel()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Nothing resets this, so later next() calls are refused as well. A poll under way is not
        // interrupted; its thread sees the flag when it comes back to the loop.
        cancelled_ = true;
    }
    changed_.notify_all();
}

bool FieldWatcher::open(Event& failure)
{
    _XUSBDevice device{};
    void* handle = nullptr;
    // Cleared so that an error from some earlier call is not reported as the reason; a failed open
    // that leaves it 0 is reported as EIO.
    errno = 0;
    if (!source_.usb) {
        handle = SDT_OpenDevice2(nullptr, source_.path.c_str(), source_.baud);
        if (handle == nullptr)
            failure = event(ZZ_EVENT_READER_LOST, ZZ_FAMILY_OPEN, errno != 0 ? errno : EIO);
    } else {
        int error = 0;
        handle = ZZ_OpenUsbReader(source_.serial.c_str(), device, error);
        if (handle == nullptr)
            failure = event(ZZ_EVENT_READER_LOST, ZZ_FAMILY_OPEN, error);
    }
    if (handle == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    reader_ = handle;
    usbDevice_ = device;
    return true;
}

void FieldWatcher::closeReader()
{
    void* handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taking the handle out under the lock means that reader() no longer hands it out, a
        // second call finds nothing to close, and the close itself runs without the lock.
        std::swap(handle, reader_);
    }
    if (handle != nullptr)
        SDT_CloseDevice(handle);
}

void FieldWatcher::lost(Event why, std::vector<Event>& events)
{
    closeReader();
    // Failed attempts to reopen also end up here; away_ keeps them from queueing the loss again. A
    // card in the field is reported removed before the reader is reported lost.
    if (!away_) {
        if (cardInField_)
            events.push_back(event(ZZ_EVENT_CARD_REMOVED));
        events.push_back(std::move(why));
        away_ = true;
    }
    cardInField_ = false;
    due_ = reopenAfter_;
    // Doubles the wait up to a limit: an interval of 200 ms gives waits of 200, 400, 800 and then
    // 1000 ms. An interval above 1000 ms is its own limit and stays constant.
    reopenAfter_ = std::min(2 * reopenAfter_, std::max(interval_, kLongestReopenWait));
}

void FieldWatcher::look(void* reader, int& found, bool& there, Event& card)
{
    found = SDT_Guarded(reader, [&](SDTDeviceHandle* h) {
        const int search = SDT_SearchResult(CCommHelper::SDT_StartFindIDCard(h, nullptr, 0));
        if (search != ZZ_SW_CARD_FOUND && SDT_ResultClass(ZZ_FAMILY_SDT, search) != ZZ_CLASS_NO_CARD)
            return search;
        // A reader may stop reporting a card it has just read; a card that still answers a
        // selection has not left the field.
        there = search == ZZ_SW_CARD_FOUND ||
                (cardInField_ && CCommHelper::SDT_SelectIDCard(h, nullptr, 0) == ZZ_SW_SUCCESS);
        // A card already in the field has had its read, so it is not read again until it has left.
        if (!there || cardInField_)
            return search;
        // The step is set before each call, so a failure carries the step it happened in.
        card.step = ZZ_READ_STEP_SELECT;
        card.result = CCommHelper::SDT_SelectIDCard(h, nullptr, 0);
        if (card.result != ZZ_SW_SUCCESS)
            return search;
        card.step = ZZ_READ_STEP_BLOCKS;
        // The blocks are sized for the largest answer before the read and cut to the reported
        // lengths after it.
        card.text.resize(ZZ_BLOCK_MAX_SIZE);
        card.photo.resize(ZZ_BLOCK_MAX_SIZE);
        card.fingerprint.resize(withFingerprint_ ? ZZ_BLOCK_MAX_SIZE : 0);
        unsigned textLen = 0, photoLen = 0, fingerprintLen = 0;
        card.result =
            withFingerprint_
                ? CCommHelper::SDT_ReadBaseFPMsg(h, card.text.data(), &textLen, card.photo.data(), &photoLen,
                                                 card.fingerprint.data(), &fingerprintLen, 0)
                : CCommHelper::SDT_ReadBaseMsg(h, card.text.data(), &textLen, card.photo.data(), &photoLen, 0);
        card.text.resize(textLen);
        card.photo.resize(photoLen);
        card.fingerprint.resize(fingerprintLen);
        return search;
    });
}

std::vector<Event> FieldWatcher::poll()
{
    std::vector<Event> events;
    // The normal pace; lost() replaces it with the reopening wait.
    due_ = interval_;
    void* reader = this->reader(nullptr);
    if (reader == nullptr) {
        Event failure;
        if (!open(failure)) {
            lost(std::move(failure), events);
            return events;
        }
        reader = this->reader(nullptr);
    }
    int found = 0;
    bool there = false;
    Event card = event(ZZ_EVENT_CARD_PLACED);
    look(reader, found, there, card);
    const int searchClass = SDT_ResultClass(ZZ_FAMILY_SDT, found);
    if (readerGone(searchClass)) {
        lost(event(ZZ_EVENT_READER_LOST, ZZ_FAMILY_SDT, found), events);
        return events;
    }
    // Opening alone does not count as being back: the search must have been answered too, though a
    // garbled answer is enough.
    if (away_)
        events.push_back(event(ZZ_EVENT_READER_BACK));
    away_ = false;
    reopenAfter_ = interval_;
    if (found != ZZ_SW_CARD_FOUND && searchClass != ZZ_CLASS_NO_CARD)
        return events; // a garbled answer tells nothing about the field
    if (there && !cardInField_) {
        const int readClass = SDT_ResultClass(ZZ_FAMILY_SDT, card.result);
        if (readerGone(readClass)) {
            lost(event(ZZ_EVENT_READER_LOST, ZZ_FAMILY_SDT, card.result), events);
            return events;
        }
        // cardInField_ stays false here, so the card is tried afresh if the next poll finds it.
        if (readClass == ZZ_CLASS_NO_CARD)
            return events; // gone before it could be read: nothing happened
        if (readClass == ZZ_CLASS_SUCCESS) {
            card.step = 0;
            card.card = decoded(card, withFingerprint_);
            events.push_back(std::move(card));
        } else {
            // A new event carries just the result and the step, without any partly read blocks.
            events.push_back(event(ZZ_EVENT_READ_FAILED, ZZ_FAMILY_SDT, card.result, card.step));
        }
    } else if (!there && cardInField_) {
        events.push_back(event(ZZ_EVENT_CARD_REMOVED));
    }
    // Also set after a failed read, so an unreadable card gives one event and not one per poll.
    cardInField_ = there;
    return events;
}

} // namespace zzwatch
