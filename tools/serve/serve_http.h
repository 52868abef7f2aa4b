// The service's HTTP side: the API's paths on both loopback addresses, each request let
// through the access rules before anything reaches the reader.
#pragma once

#include "serve_api.h"
#include "serve_service.h"

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sdtcard {

class HttpFront {
public:
    // demoPage: the page served at /demo, or "" for none.
    HttpFront(ReaderService& service, AccessPolicy& access, std::string demoPage);
    ~HttpFront() { stop(); }

    // Binds 127.0.0.1 and [::1] on `port` (0: any free port, the same on both); false with
    // `error` in words.
    bool bind(int port, std::string& error);
    int port() const { return port_; }
    bool bothAddresses() const { return servers_.size() == 2; }
    // Serves on threads of its own until stop().
    void start();
    void stop();

private:
    std::unique_ptr<httplib::Server> makeServer();
    void route(httplib::Server& server);
    void events(httplib::Response& res);

    ReaderService& service_;
    HttpApi api_;
    std::vector<std::unique_ptr<httplib::Server>> servers_;
    std::vector<std::thread> threads_;
    std::atomic<int> eventClients_{0};
    int port_ = 0;
};

} // namespace sdtcard
