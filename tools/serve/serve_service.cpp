// SPDX-License-Identifier: Apache-2.0
#include "serve_service.h"

#include "card_read.h"
#include "messages.h"
#include "reader.h"
#include "zuzarizez.h"

#include <cstdio>

namespace sdtcard {

namespace {

// The ids take the form vid:pid in hex, zero-padded: vid 0x12 and pid 0xab3 give "0012:0ab3". Only
// a USB reader reports them, with its serial number; a serial one reports its port and baud rate
// from the options.
nlohmann::ordered_json readerJson(const ReaderOptions& options, const _XUSBDevice& device)
{
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", device.vid, device.pid);
    if (options.usb)
        return {{"kind", "usb"}, {"ids", ids}, {"serial", device.serialNumber}};
    return {{"kind", "serial"}, {"port", options.port}, {"baud", options.baud}};
}

} // namespace

ReaderService::ReaderService(ReaderOptions reader, int pollMs) : options_(std::move(reader)), pollMs_(pollMs) {}

void ReaderService::start()
{
    // The watcher is set before the thread starts, because pollLoop reads watcher_ without a lock.
    watcher_ = watchReader(options_, pollMs_, false);
    poller_ = std::thread([this] { pollLoop(); });
}

void ReaderService::stop()
{
    // The order matters: pollLoop sits in SDT_WatcherNext, so the cancel has to come before the
    // join. The watcher is closed only after the join, when the poll thread can no longer be using
    // it, and the event hub last, when that thread has nothing more to publish.
    SDT_WatcherCancel(watcher_);
    if (poller_.joinable())
        poller_.join();
    SDT_WatcherClose(watcher_);
    watcher_ = nullptr;
    events_.close();
}

void ReaderService::pollLoop()
{
    auto e = std::make_unique<ZZ_WatchEvent>();
    // Any result but success ends the loop and with it the thread; one event buffer serves every
    // round.
    while (SDT_WatcherNext(watcher_, -1, e.get()) == ZZ_SW_SUCCESS)
        publish(*e);
}

void ReaderService::publish(const ZZ_WatchEvent& e)
{
    const std::string failure = eventFailure(e, false);
    switch (e.kind) {
    case ZZ_EVENT_CARD_PLACED:
        serveLog(tr("card placed and read"));
        // cardJson's result goes out as it is, while the failure texts below pass through the JSON
        // library, which escapes any quotes in them.
        events_.publish("card", cardJson(e.card, false));
        break;
    case ZZ_EVENT_READ_FAILED:
        serveLog(format(tr("card placed, not read: %s"), failure.c_str()));
        events_.publish("card-error", nlohmann::json{{"message", failure}}.dump());
        break;
    case ZZ_EVENT_CARD_REMOVED:
        serveLog(tr("card removed"));
        events_.publish("card-removed", "{}");
        break;
    case ZZ_EVENT_READER_LOST: {
        serveLog(format(tr("%s; waiting for the reader"), failure.c_str()));
        // Request threads read lost_ in reader(), so the poll thread writes it under the same
        // mutex.
        std::lock_guard<std::mutex> lock(lostMutex_);
        lost_ = failure;
        events_.publish("reader-lost", nlohmann::json{{"message", failure}}.dump());
        break;
    }
    case ZZ_EVENT_READER_BACK:
        serveLog(tr("reader back"));
        events_.publish("reader-back", "{}");
        break;
    default:
        break;
    }
}

// Sets `error` only when it returns nullptr: the text of the last reported loss, or a general one
// if no loss has been reported yet.
void* ReaderService::reader(std::string& error, _XUSBDevice* usbDevice)
{
    void* handle = SDT_WatcherReader(watcher_, usbDevice);
    if (handle == nullptr) {
        std::lock_guard<std::mutex> lock(lostMutex_);
        error = lost_.empty() ? tr("the reader is not open yet") : lost_;
    }
    return handle;
}

ApiResult ReaderService::status()
{
    std::lock_guard<std::mutex> lock(requests_);
    serveLog(tr("reader: status and SAM identity"));
    nlohmann::ordered_json body{{"service", {{"name", "sdtcard serve"}, {"version", ZZ_VERSION_STRING}}}};
    std::string error;
    // Zeroed, since readerJson formats the ids even for a serial reader.
    _XUSBDevice device{};
    void* reader = this->reader(error, &device);
    if (reader == nullptr)
        return apiError(503, ApiError::NoReader, error);
    body["reader"] = readerJson(options_, device);
    const int sam = SDT_GetSAMStatus(reader);
    char id[ZZ_SAM_ID_TEXT_SIZE] = {0};
    const bool working = sam == ZZ_SW_SUCCESS;
    // A SAM that is not working is not asked for its identity: its status code is carried over, so
    // the identity becomes null. The answer is still 200, with the failure described under
    // "status".
    const int idResult = working ? SDT_GetSAMIDToStr(reader, id) : sam;
    body["sam"] = {{"status", working ? "working" : sdtFailure(tr("SAM status"), sam)},
                   {"identity", idResult == ZZ_SW_SUCCESS ? nlohmann::ordered_json(id) : nullptr}};
    return {200, body};
}

ApiResult ReaderService::card(bool withFingerprint)
{
    std::lock_guard<std::mutex> lock(requests_);
    serveLog(withFingerprint ? tr("reader: read card with fingerprint") : tr("reader: read card"));
    std::string error;
    void* reader = this->reader(error);
    if (reader == nullptr)
        return apiError(503, ApiError::NoReader, error);
    CardBlocks blocks;
    switch (readCard(reader, withFingerprint, blocks, error)) {
    case kExitOk:
        // The card's JSON is already text, so it travels in `text` and `body` stays empty.
        return {200, {}, cardJson(decodeCard(std::move(blocks)), true)};
    case kExitNoCard:
        return apiError(404, ApiError::NoCard, tr("no card in the field: place the card on the reader"));
    default:
        return apiError(502, ApiError::ReaderFailed, error);
    }
}

ApiResult ReaderService::voice(int prompt)
{
    // Voice prompts do not use the watcher's reader, yet they take the same lock, so a prompt
    // waits for a running card read or status request.
    std::lock_guard<std::mutex> lock(requests_);
    serveLog(format(tr("voice unit: prompt %d"), prompt));
    if (!ISSupportHIDVoice())
        return apiError(503, ApiError::NoVoiceUnit, tr("no voice unit attached (USB 0416:5400)"));
    if (!VYIDVoice(prompt))
        return apiError(
            502, ApiError::ReaderFailed,
            format(tr("the voice unit did not play prompt %d (no answer, or the prompt was refused)"), prompt));
    return {200, {{"played", prompt}}};
}

} // namespace sdtcard
