// The reader behind the local service: one handle, one command at a time, whether a
// request or the poll that feeds the event stream asks for it.
#pragma once

#include "field_watch.h"
#include "serve_events.h"
#include "serve_log.h"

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
    void publish(FieldEvent& event);

    std::mutex reader_; // held for each command on the reader, and for the watch's state
    FieldWatch watch_;
    const int pollMs_;
    EventHub events_;
    std::thread poller_;
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    bool stopping_ = false;
};

} // namespace sdtcard
