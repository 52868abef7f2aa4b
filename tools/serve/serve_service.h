// SPDX-License-Identifier: Apache-2.0
// The reader behind the local service: the library's watcher feeds the event stream from a
// thread of the service's own, and the requests use the watcher's reader between its polls.
#pragma once

#include "options.h"
#include "serve_events.h"
#include "serve_log.h"
#include "zuzarizez.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace sdtcard {

// The codes of the service's errors, in {"error": {"code": N, "message": "..."}}. Where a
// code means what one of the tool's exit codes means, it has that number.
enum class ApiError {
    ReaderFailed = 1,
    BadRequest = 2,
    NoReader = 3,
    NoCard = 4,
    Refused = 6,
    NoSuchPath = 7,
    Busy = 8,
    NoVoiceUnit = 9,
    TooLarge = 10,
    Internal = 11,
};

struct ApiResult {
    int status = 200;
    nlohmann::ordered_json body;
    std::string text = {}; // when not empty, the body as it is (a card's JSON from the library)
};

ApiResult apiError(int status, ApiError code, const std::string& message);

// What the answers to requests need of the reader.
class ReaderApi {
public:
    virtual ~ReaderApi() = default;
    virtual ApiResult status() = 0;
    virtual ApiResult card(bool withFingerprint) = 0;
    virtual ApiResult voice(int prompt) = 0;
};

class ReaderService : public ReaderApi {
public:
    ReaderService(ReaderOptions reader, int pollMs);
    ~ReaderService() { stop(); }

    // Starts and stops the poll that feeds the events.
    void start();
    void stop();

    ApiResult status() override;
    ApiResult card(bool withFingerprint) override;
    ApiResult voice(int prompt) override;
    EventHub& events() { return events_; }

private:
    void pollLoop();
    void publish(const ZZ_WatchEvent& event);
    // The watcher's reader for a request, or nullptr with `error` saying why there is none.
    void* reader(std::string& error, _XUSBDevice* usbDevice = nullptr);

    const ReaderOptions options_;
    const int pollMs_;
    ZZ_Watcher* watcher_ = nullptr;
    std::mutex requests_; // one request on the reader at a time
    std::mutex lostMutex_;
    std::string lost_; // why the reader is away, for the requests meanwhile
    EventHub events_;
    std::thread poller_;
};

} // namespace sdtcard
