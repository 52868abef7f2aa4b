// SPDX-License-Identifier: Apache-2.0
// What the service answers to one request, whatever carried it to the service: the access
// rules, the routes, the answers and the headers every answer carries. Nothing of an HTTP
// library in here, so that any request, however made up, can be driven through it.
#pragma once

#include "serve_access.h"
#include "serve_service.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sdtcard {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string path;   // percent-decoded: any bytes at all
    HeaderList params;  // the query, decoded
    HeaderList headers; // as sent, in order, duplicates kept
};

struct HttpAnswer {
    int status = 500;
    std::string contentType;
    std::string body;
    HeaderList headers;
    bool eventStream = false; // the body opens an event stream; the hub's events follow it
};

class HttpApi {
public:
    // demoPage: the page served at /demo, or "" for none. clientScript: the pages' JavaScript
    // client, served at /zuzarizez.js. admitStream: asked before an event stream is opened,
    // false when no further one may be.
    HttpApi(ReaderApi& reader, const AccessPolicy& access, std::string demoPage, std::string clientScript,
            std::function<bool()> admitStream);

    // Every request gets an answer; nothing is thrown.
    HttpAnswer answer(const HttpRequest& request) noexcept;
    // The answer to a request the carrier refused before it was whole (too large, too
    // slow, not HTTP, too many at once): 400, 408, 411, 413, 414, 431, 501 or 503.
    HttpAnswer refusal(int status) const noexcept;

private:
    HttpAnswer route(const HttpRequest& request);

    ReaderApi& reader_;
    const AccessPolicy& access_;
    std::string demoPage_;
    std::string clientScript_;
    std::function<bool()> admitStream_;
};

// How many headers `name` (any case) there are.
size_t headerCount(const HeaderList& headers, const std::string& name);
// The first value of the header `name` (any case), or "" when there is none.
std::string headerValue(const HeaderList& headers, const std::string& name);

} // namespace sdtcard
