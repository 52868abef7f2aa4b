// SPDX-License-Identifier: Apache-2.0
// The service's HTTP side, over libmicrohttpd: the API on both loopback addresses, within
// bounds of its own. Connections are read by the library's event loop, so a slow or silent
// client costs a little memory and no thread; whole requests are answered on the workers.
// Only the users it is told of get in: a connection from any other user's process is
// refused at accept.
#pragma once

#include "serve_api.h"
#include "serve_deadlines.h"
#include "serve_service.h"
#include "serve_workers.h"

#include <microhttpd.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sdtcard {

class HttpFront {
public:
    // demoPage: the page served at /demo, or "" for none. users: the uids whose processes
    // may connect.
    HttpFront(ReaderService& service, AccessPolicy& access, std::string demoPage, std::set<uid_t> users);
    ~HttpFront() { stop(); }

    // Binds 127.0.0.1 and [::1] on `port` (0: any free port, the same on both); false with
    // `error` in words when either cannot be bound.
    bool bind(int port, std::string& error);
    int port() const { return port_; }
    // Serves on threads of its own until stop().
    bool start(std::string& error);
    void stop();

private:
    struct Exchange;
    struct Stream;
    struct Listener {
        HttpFront* front;
        int fd;
        sockaddr_storage address;
    };
    static MHD_Result onAccept(void* listener, const sockaddr* remote, socklen_t size);
    static MHD_Result onRequest(void* front, MHD_Connection* c, const char* url, const char* method,
                                const char* version, const char* upload, size_t* uploadSize, void** context);
    static void onCompleted(void* front, MHD_Connection* c, void** context, MHD_RequestTerminationCode code);
    static void onConnection(void* front, MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode code);
    static ssize_t onStreamRead(void* stream, uint64_t position, char* buffer, size_t max);
    static void onStreamFree(void* stream);

    MHD_Result request(MHD_Connection* c, const char* url, const char* method, const char* upload, size_t* uploadSize,
                       Exchange& exchange);
    MHD_Result queue(MHD_Connection* c, const HttpAnswer& answer);
    ssize_t streamRead(Stream& stream, char* buffer, size_t max);
    void pump();
    void resumeStreams();

    ReaderService& service_;
    HttpApi api_;
    Deadlines deadlines_;
    Workers workers_;
    const std::set<uid_t> users_;
    std::vector<Listener> listeners_; // reserved for both addresses: each daemon holds one
    std::vector<MHD_Daemon*> daemons_;
    int port_ = 0;

    std::atomic<int> eventClients_{0};
    std::mutex streamsMutex_;
    std::condition_variable streamsChanged_;
    std::set<Stream*> suspended_; // streams waiting for an event, resumed by the pump
    std::atomic<bool> stopping_{false};
    std::atomic<int> waiting_{0}; // connections suspended for a worker's answer
    std::thread pump_;
};

} // namespace sdtcard
