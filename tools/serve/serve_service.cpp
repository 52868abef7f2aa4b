#include "serve_service.h"

#include "card_read.h"
#include "json_output.h"

#include <cstdio>

namespace sdtcard {

namespace {

constexpr int kReopenMs = 1000;

nlohmann::ordered_json readerJson(const ReaderInfo& info)
{
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", info.vendorId, info.productId);
    if (info.usb)
        return {{"kind", "usb"}, {"ids", ids}, {"serial", info.serial}};
    return {{"kind", "serial"}, {"port", info.port}, {"baud", info.baud}};
}

} // namespace

ReaderService::ReaderService(ReaderOptions reader, int pollMs) : watch_(std::move(reader), false), pollMs_(pollMs) {}

void ReaderService::start() { poller_ = std::thread([this] { pollLoop(); }); }

void ReaderService::stop()
{
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopWake_.notify_all();
    if (poller_.joinable())
        poller_.join();
    events_.close();
}

void ReaderService::pollLoop()
{
    for (;;) {
        bool away = false;
        {
            std::lock_guard<std::mutex> lock(reader_);
            for (FieldEvent& e : watch_.poll())
                publish(e);
            away = watch_.readerAway();
        }
        std::unique_lock<std::mutex> lock(stopMutex_);
        if (stopWake_.wait_for(lock, std::chrono::milliseconds(away ? kReopenMs : pollMs_), [this] { return stopping_; }))
            return;
    }
}

void ReaderService::publish(FieldEvent& e)
{
    switch (e.kind) {
    case FieldEvent::Kind::Card:
        serveLog("card placed and read");
        events_.publish("card", toJson(decodeCard(std::move(e.blocks))).dump());
        break;
    case FieldEvent::Kind::ReadFailed:
        serveLog("card placed, not read: " + e.message);
        events_.publish("card-error", nlohmann::json{{"message", e.message}}.dump());
        break;
    case FieldEvent::Kind::CardRemoved:
        serveLog("card removed");
        events_.publish("card-removed", "{}");
        break;
    case FieldEvent::Kind::ReaderLost:
        serveLog(e.message + "; waiting for the reader");
        events_.publish("reader-lost", nlohmann::json{{"message", e.message}}.dump());
        break;
    case FieldEvent::Kind::ReaderBack:
        serveLog("reader back");
        events_.publish("reader-back", "{}");
        break;
    }
}

ApiResult ReaderService::status()
{
    std::lock_guard<std::mutex> lock(reader_);
    serveLog("reader: status and SAM identity");
    nlohmann::ordered_json body{{"service", {{"name", "sdtcard serve"}, {"version", ZZ_VERSION}}}};
    std::string error;
    void* reader = watch_.handle(error);
    if (reader == nullptr)
        return apiError(503, ApiError::NoReader, error);
    body["reader"] = readerJson(watch_.info());
    const int sam = SDT_GetSAMStatus(reader);
    char id[ZZ_SAM_ID_TEXT_SIZE] = {0};
    const bool working = sam == ZZ_SW_SUCCESS;
    const int idResult = working ? SDT_GetSAMIDToStr(reader, id) : sam;
    body["sam"] = {{"status", working ? "working" : sdtFailure("SAM status", sam)},
                   {"identity", idResult == ZZ_SW_SUCCESS ? nlohmann::ordered_json(id) : nullptr}};
    return {200, body};
}

ApiResult ReaderService::card(bool withFingerprint)
{
    std::lock_guard<std::mutex> lock(reader_);
    serveLog(withFingerprint ? "reader: read card with fingerprint" : "reader: read card");
    std::string error;
    void* reader = watch_.handle(error);
    if (reader == nullptr)
        return apiError(503, ApiError::NoReader, error);
    CardBlocks blocks;
    switch (readCard(reader, withFingerprint, blocks, error)) {
    case kExitOk:
        return {200, toJson(decodeCard(std::move(blocks)))};
    case kExitNoCard:
        return apiError(404, ApiError::NoCard, "no card in the field: place the card on the reader");
    default:
        return apiError(502, ApiError::ReaderFailed, error);
    }
}

ApiResult ReaderService::voice(int prompt)
{
    std::lock_guard<std::mutex> lock(reader_);
    serveLog("voice unit: prompt " + std::to_string(prompt));
    if (!ISSupportHIDVoice())
        return apiError(503, ApiError::NoVoiceUnit, "no voice unit attached (USB 0416:5400)");
    if (!VYIDVoice(prompt))
        return apiError(502, ApiError::ReaderFailed,
                        "the voice unit did not play prompt " + std::to_string(prompt) +
                            " (no answer, or the prompt was refused)");
    return {200, {{"played", prompt}}};
}

} // namespace sdtcard
