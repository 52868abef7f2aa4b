// The reader behind the local service: one handle, one command at a time, whether a
// request or the poll that feeds the event stream asks for it.
#pragma once

#include "field_watch.h"
#include "serve_events.h"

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
};

struct ApiResult {
    int status = 200;
    nlohmann::ordered_json body;
    std::string text = {}; // when not empty, the body as it is (a card's JSON from the library)
};

ApiResult apiError(int status, ApiError code, const std::string& message);

// Lines on standard error, which the user service's journal keeps. Never card data: the
// card's contents go to the client that asked and nowhere else.
void serveLog(const std::string& line);

class ReaderService {
public:
    ReaderService(ReaderOptions reader, int pollMs);
    ~ReaderService() { stop(); }

    // Starts and stops the poll that feeds the events.
    void start();
    void stop();

    ApiResult status();
    ApiResult card(bool withFingerprint);
    ApiResult voice(int prompt);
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
