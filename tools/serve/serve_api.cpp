// SPDX-License-Identifier: Apache-2.0
#include "serve_api.h"

#include "messages.h"
#include <strings.h>

namespace sdtcard {

namespace {

const char kVoicePrefix[] = "/v1/voice/";
const char kClientPath[] = "/zuzarizez.js";
const char kStreamHello[] = "retry: 1000\n: connected\n\n";

// Text that is not UTF-8 (a path of %FF, a card's broken field) is replaced, not thrown on.
HttpAnswer jsonAnswer(const ApiResult& result)
{
    HttpAnswer a;
    a.status = result.status;
    a.contentType = "application/json";
    // A card's JSON comes from the library as it is; everything else is written here.
    a.body = !result.text.empty() ? result.text
                                  : result.body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return a;
}

HttpAnswer errorAnswer(int status, ApiError code, const std::string& message)
{
    return jsonAnswer(apiError(status, code, message));
}

// What every answer carries, refusals too: nothing of it is cached, sniffed, shared
// between origins, or shown in a frame of another page (a framed demo page reads the card
// at a click on it).
HttpAnswer hardened(HttpAnswer a)
{
    a.headers.emplace_back("Cache-Control", "no-store");
    a.headers.emplace_back("X-Content-Type-Options", "nosniff");
    a.headers.emplace_back("Vary", "Origin");
    a.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
    a.headers.emplace_back("X-Frame-Options", "DENY");
    return a;
}

// The answers to requests refused before they were whole.
HttpAnswer refusalAnswer(int status)
{
    switch (status) {
    case 408:
        return errorAnswer(status, ApiError::BadRequest, tr("the request did not arrive in time"));
    case 411:
    case 501:
        return errorAnswer(status, ApiError::BadRequest, tr("a request body needs its length, in Content-Length"));
    case 503:
        return errorAnswer(status, ApiError::Busy, tr("the service is busy; try again"));
    case 413:
    case 414:
    case 431:
        return errorAnswer(status, ApiError::TooLarge, tr("the request is too large"));
    default:
        return errorAnswer(400, ApiError::BadRequest, tr("the request was not understood"));
    }
}

// A request for the demo page that a browser makes for anything but showing it in its
// own window or tab: a frame, an image, a fetch of another page's script.
bool notANavigation(const HeaderList& headers)
{
    const std::string dest = headerValue(headers, "Sec-Fetch-Dest");
    const std::string mode = headerValue(headers, "Sec-Fetch-Mode");
    return (!dest.empty() && dest != "document") || (!mode.empty() && mode != "navigate");
}

// The methods a path takes, "" for a path the service does not have.
std::string methodsOf(const std::string& path, bool demo)
{
    if (path == "/v1/status" || path == "/v1/card" || path == "/v1/events")
        return "GET";
    if ((path == "/demo" && demo) || path == kClientPath)
        return "GET, HEAD";
    if (path.compare(0, sizeof kVoicePrefix - 1, kVoicePrefix) == 0)
        return "POST";
    return "";
}

// The prompt of /v1/voice/N, or -1 when N is not 1 to 3 digits.
int promptOf(const std::string& path)
{
    const std::string digits = path.substr(sizeof kVoicePrefix - 1);
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(digits);
}

} // namespace

ApiResult apiError(int status, ApiError code, const std::string& message)
{
    return {status, {{"error", {{"code", int(code)}, {"message", message}}}}};
}

size_t headerCount(const HeaderList& headers, const std::string& name)
{
    size_t n = 0;
    for (const auto& header : headers)
        n += strcasecmp(header.first.c_str(), name.c_str()) == 0;
    return n;
}

std::string headerValue(const HeaderList& headers, const std::string& name)
{
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return "";
}

HttpApi::HttpApi(ReaderApi& reader, const AccessPolicy& access, std::string demoPage, std::string clientScript,
                 std::function<bool()> admitStream)
    : reader_(reader), access_(access), demoPage_(std::move(demoPage)), clientScript_(std::move(clientScript)),
      admitStream_(std::move(admitStream))
{
}

HttpAnswer HttpApi::answer(const HttpRequest& request) noexcept
{
    try {
        HttpAnswer a = hardened(route(request));
        serveLog(request.method + " " + request.path + " " + std::to_string(a.status));
        return a;
    } catch (...) {
    }
    try {
        serveLog(format(tr("failed to answer %s %s"), request.method.c_str(), request.path.c_str()));
        return hardened(errorAnswer(500, ApiError::Internal, tr("the service failed to answer this request")));
    } catch (...) {
        return HttpAnswer{}; // a bare 500: not even that could be made
    }
}

HttpAnswer HttpApi::refusal(int status) const noexcept
{
    try {
        return hardened(refusalAnswer(status));
    } catch (...) {
        return HttpAnswer{};
    }
}

HttpAnswer HttpApi::route(const HttpRequest& r)
{
    // Which of two would count is a guess that a forger makes the other way.
    for (const char* once : {"Host", "Origin"})
        if (headerCount(r.headers, once) > 1) {
            serveLog(format(tr("refused %s %s: more than one %s header"), r.method.c_str(), r.path.c_str(), once));
            return errorAnswer(400, ApiError::BadRequest, format(tr("more than one %s header"), once));
        }
    AccessRequest request{headerValue(r.headers, "Host"), headerValue(r.headers, "Origin"),
                          headerCount(r.headers, "Origin") > 0, headerValue(r.headers, "Sec-Fetch-Site")};
    const bool demo = !demoPage_.empty();
    // The page itself holds nothing of the reader's: it is refused only to other hosts.
    if (r.path == "/demo" && demo) {
        request.origin.clear();
        request.originSent = false;
        request.secFetchSite.clear();
    }
    const AccessVerdict verdict = access_.check(request);
    if (!verdict.allowed) {
        serveLog(format(tr("refused %s %s: %s; the reader was not touched"), r.method.c_str(), r.path.c_str(),
                        verdict.reason.c_str()));
        return errorAnswer(403, ApiError::Refused, format(tr("refused: %s"), verdict.reason.c_str()));
    }
    HttpAnswer a = [&] {
        const std::string methods = methodsOf(r.path, demo);
        if (methods.empty())
            return errorAnswer(404, ApiError::NoSuchPath,
                               format(tr("no such path: %s (the API is under /v1)"), r.path.c_str()));
        if (r.method == "OPTIONS") {
            HttpAnswer preflight;
            preflight.status = 204;
            preflight.headers = {{"Access-Control-Allow-Methods", methods}, {"Access-Control-Max-Age", "600"}};
            if (!headerValue(r.headers, "Access-Control-Request-Private-Network").empty())
                preflight.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
            return preflight;
        }
        if ((", " + methods + ",").find(", " + r.method + ",") == std::string::npos ||
            r.method.find_first_of(", ") != std::string::npos) {
            HttpAnswer wrong = errorAnswer(405, ApiError::BadRequest,
                                           format(tr("%s is not a method of %s"), r.method.c_str(), r.path.c_str()));
            wrong.headers.emplace_back("Allow", methods + ", OPTIONS");
            return wrong;
        }
        if (r.path == "/demo") {
            if (notANavigation(r.headers))
                return errorAnswer(403, ApiError::Refused, tr("the demo page is shown only as a page of its own"));
            HttpAnswer page;
            page.status = 200;
            page.contentType = "text/html; charset=utf-8";
            page.body = demoPage_;
            return page;
        }
        if (r.path == kClientPath) {
            // A module script: a browser runs it only with a JavaScript type (nosniff).
            HttpAnswer script;
            script.status = 200;
            script.contentType = "text/javascript; charset=utf-8";
            script.body = clientScript_;
            return script;
        }
        if (r.path == "/v1/status")
            return jsonAnswer(reader_.status());
        if (r.path == "/v1/card") {
            const std::string fp = headerValue(r.params, "fingerprint");
            if (!fp.empty() && fp != "0" && fp != "1")
                return errorAnswer(400, ApiError::BadRequest,
                                   format(tr("fingerprint takes 0 or 1, not '%s'"), fp.c_str()));
            return jsonAnswer(reader_.card(fp == "1"));
        }
        if (r.path == "/v1/events") {
            if (!admitStream_())
                return errorAnswer(503, ApiError::Busy, tr("too many event streams open; try again later"));
            HttpAnswer stream;
            stream.status = 200;
            stream.contentType = "text/event-stream";
            stream.body = kStreamHello;
            stream.eventStream = true;
            return stream;
        }
        const int prompt = promptOf(r.path);
        if (prompt < 0 || prompt > 255)
            return errorAnswer(
                400, ApiError::BadRequest,
                format(tr("a prompt is 0..255, not %s"), r.path.substr(sizeof kVoicePrefix - 1).c_str()));
        return jsonAnswer(reader_.voice(prompt));
    }();
    if (!verdict.corsOrigin.empty())
        a.headers.emplace_back("Access-Control-Allow-Origin", verdict.corsOrigin);
    return a;
}

} // namespace sdtcard
