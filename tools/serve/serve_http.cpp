// SPDX-License-Identifier: Apache-2.0
#include "serve_http.h"

#include "demo_page.h"
#include "messages.h"
#include "serve_peers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sdtcard {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds. A connection's request line and headers together fit in its memory, or it gets
// 414 or 431; no request of the API carries a body beyond a few bytes.
constexpr size_t kConnectionMemory = 16 * 1024;
constexpr size_t kMaxBody = 1024;
constexpr unsigned kConnectionsPerAddress = 256;
constexpr int kAcceptQueue = 64;
constexpr unsigned kIdleTimeoutS = 10; // a connection with nothing sent or read this long is dropped
constexpr auto kRequestDeadline = std::chrono::seconds(5);
constexpr size_t kWorkerThreads = 4, kWorkQueue = 128, kWorkPerClient = 96;
constexpr int kMaxEventClients = 32;
constexpr auto kEventIdle = std::chrono::seconds(15); // a comment then finds streams gone away
constexpr size_t kStreamBacklog = 16 * 1024;          // bytes sent and not read by a stream's client: 30 cards
constexpr size_t kStreamBlock = 4096;

MHD_Result addValue(void* list, MHD_ValueKind, const char* key, const char* value)
{
    static_cast<HeaderList*>(list)->emplace_back(key != nullptr ? key : "", value != nullptr ? value : "");
    return MHD_YES;
}

void logLibrary(void*, const char* format, va_list args)
{
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    line[strcspn(line, "\n")] = '\0';
    serveLog(std::string("HTTP: ") + line);
}

// A listening socket on the loopback address of `family`; -1 with `error`. Without
// SO_REUSEPORT: a second service on the port must fail, not share it.
int listenOn(int family, int port, std::string& error)
{
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    sockaddr_storage address{};
    socklen_t size = 0;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(uint16_t(port));
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(uint16_t(port));
        a->sin6_addr = in6addr_loopback;
        size = sizeof *a;
    }
    const char* name = family == AF_INET ? "127.0.0.1" : "[::1]";
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        (family == AF_INET6 && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0) ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, kAcceptQueue) != 0) {
        const int cause = errno;
        error = format(tr("cannot listen on %s:%d: %s"), name, port, std::strerror(cause));
        if (cause == EADDRINUSE)
            error += tr(" (another program, or another sdtcard serve, holds the port)");
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

sockaddr_storage addressOf(int fd)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return address;
}

int portOf(int fd)
{
    const sockaddr_storage address = addressOf(fd);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// The key of a connection's client for the workers' shares: its user, one past, so that 0
// stays "not known" (a client gone before it was looked up).
void* clientKey(uid_t uid)
{
    return reinterpret_cast<void*>(uintptr_t(uid) + 1);
}

} // namespace

// One request on its way through.
struct HttpFront::Exchange {
    HttpRequest request;
    bool headed = false; // the head was read
    HttpAnswer answer;
    std::atomic<bool> answered{false};
};

// One event stream: what it has still to send, and where it is in the hub.
struct HttpFront::Stream {
    HttpFront& front;
    MHD_Connection* connection;
    int fd;
    uint64_t seq;
    std::string pending;
    size_t sent = 0;
    Clock::time_point lastWrite = Clock::now();
};

HttpFront::HttpFront(ReaderService& service, AccessPolicy& access, std::string demoPage, std::set<uid_t> users)
    : service_(service), api_(service, access, std::move(demoPage), clientScript(),
                              [this] {
                                  if (++eventClients_ <= kMaxEventClients)
                                      return true;
                                  --eventClients_;
                                  return false;
                              }),
      deadlines_(kRequestDeadline), workers_(kWorkerThreads, kWorkQueue, kWorkPerClient), users_(std::move(users))
{
}

bool HttpFront::bind(int port, std::string& error)
{
    // With any port asked for, the port the first address got may be taken on the other:
    // try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int v4 = listenOn(AF_INET, port, error);
        if (v4 < 0)
            return false;
        const int got = portOf(v4);
        const int v6 = listenOn(AF_INET6, got, error);
        if (v6 >= 0) {
            listeners_.reserve(2);
            for (const int fd : {v4, v6})
                listeners_.push_back({this, fd, addressOf(fd)});
            port_ = got;
            return true;
        }
        close(v4);
        if (port != 0)
            return false;
    }
    return false;
}

bool HttpFront::start(std::string& error)
{
    for (Listener& l : listeners_) {
        const unsigned ipv6 = l.address.ss_family == AF_INET6 ? MHD_USE_IPv6 : 0;
        MHD_Daemon* d = MHD_start_daemon(
            MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG | ipv6, 0,
            &HttpFront::onAccept, &l, &HttpFront::onRequest, this, MHD_OPTION_EXTERNAL_LOGGER, &logLibrary, nullptr,
            MHD_OPTION_LISTEN_SOCKET, l.fd, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
            MHD_OPTION_CONNECTION_LIMIT, kConnectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutS,
            MHD_OPTION_NOTIFY_COMPLETED, &HttpFront::onCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
            &HttpFront::onConnection, this, MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_END);
        if (d == nullptr) {
            error = format(tr("cannot start serving on port %d"), port_);
            return false;
        }
        daemons_.push_back(d);
    }
    pump_ = std::thread([this] { pump(); });
    return true;
}

void HttpFront::stop()
{
    if (stopping_.exchange(true))
        return;
    for (MHD_Daemon* d : daemons_)
        MHD_quiesce_daemon(d);
    // Every suspended connection is resumed before the daemons stop: streams end, and the
    // workers finish the requests they hold.
    resumeStreams();
    workers_.stop();
    const auto end = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(streamsMutex_);
            if ((waiting_ == 0 && suspended_.empty()) || Clock::now() > end)
                break;
        }
        resumeStreams();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (pump_.joinable())
        pump_.join();
    for (MHD_Daemon* d : daemons_)
        MHD_stop_daemon(d);
    daemons_.clear();
    deadlines_.stop();
    for (const Listener& l : listeners_)
        close(l.fd);
    listeners_.clear();
}

MHD_Result HttpFront::onAccept(void* listener, const sockaddr* remote, socklen_t)
{
    const Listener& l = *static_cast<Listener*>(listener);
    try {
        Peer peer;
        if (!peerOf(reinterpret_cast<const sockaddr*>(&l.address), remote, peer))
            return MHD_NO; // gone already
        if (l.front->users_.count(peer.uid) > 0)
            return MHD_YES;
        serveLog(format(tr("refused a connection from a process of user %u: only this service's own user (and "
                           "--allow-user, serve.conf) may connect"),
                        unsigned(peer.uid)));
    } catch (...) {
    }
    return MHD_NO;
}

MHD_Result HttpFront::onRequest(void* front, MHD_Connection* c, const char* url, const char* method, const char*,
                                const char* upload, size_t* uploadSize, void** context)
{
    // Nothing may be thrown through the library's C frames: a request that cannot be
    // handled ends its connection.
    try {
        if (*context == nullptr)
            *context = new Exchange;
        return static_cast<HttpFront*>(front)->request(c, url, method, upload, uploadSize,
                                                       *static_cast<Exchange*>(*context));
    } catch (...) {
        return MHD_NO;
    }
}

void HttpFront::onCompleted(void* front, MHD_Connection* c, void** context, MHD_RequestTerminationCode)
{
    delete static_cast<Exchange*>(*context);
    *context = nullptr;
    static_cast<HttpFront*>(front)->deadlines_.rearm(c); // for the next request on it
}

void HttpFront::onConnection(void* front, MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode code)
{
    Deadlines& deadlines = static_cast<HttpFront*>(front)->deadlines_;
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const int fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
        Peer peer;
        if (peerOf(fd, peer))
            *socketContext = clientKey(peer.uid);
        deadlines.opened(c, fd);
    } else {
        deadlines.closed(c);
    }
}

MHD_Result HttpFront::request(MHD_Connection* c, const char* url, const char* method, const char*, size_t* uploadSize,
                              Exchange& x)
{
    if (!x.headed) {
        x.headed = true;
        x.request.method = method;
        x.request.path = url;
        MHD_get_connection_values(c, MHD_HEADER_KIND, &addValue, &x.request.headers);
        MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, &addValue, &x.request.params);
        // Only the voice request has a body, and none of any size: a body of no stated
        // length (chunked) or of too great a one is refused before it is read.
        const std::string length = headerValue(x.request.headers, "Content-Length");
        if (!headerValue(x.request.headers, "Transfer-Encoding").empty())
            return queue(c, api_.refusal(411));
        if (length.find_first_not_of("0123456789") != std::string::npos || length.size() > 5 ||
            (!length.empty() && std::stoul(length) > kMaxBody))
            return queue(c, api_.refusal(413));
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        *uploadSize = 0; // within the length checked above; nothing of the API reads it
        return MHD_YES;
    }
    if (x.answered)
        return queue(c, x.answer);
    deadlines_.met(c);
    // Suspended before the job is queued, so that the worker's resume cannot come first.
    MHD_suspend_connection(c);
    ++waiting_;
    // Each user's processes together hold one share of the workers.
    const auto client = uintptr_t(MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT)->socket_context);
    const bool queued = workers_.submit(client, [this, c, &x] {
        x.answer = api_.answer(x.request);
        x.answered = true;
        --waiting_;
        MHD_resume_connection(c);
    });
    if (!queued) {
        x.answer = api_.refusal(503);
        x.answered = true;
        --waiting_;
        MHD_resume_connection(c);
    }
    return MHD_YES;
}

MHD_Result HttpFront::queue(MHD_Connection* c, const HttpAnswer& a)
{
    MHD_Response* response = nullptr;
    if (a.eventStream) {
        const int fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
        auto* stream = new Stream{*this, c, fd, service_.events().next(), a.body};
        response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlock, &HttpFront::onStreamRead, stream,
                                                     &HttpFront::onStreamFree);
        if (response == nullptr)
            onStreamFree(stream);
        else
            serveLog(tr("event stream opened"));
    } else {
        response =
            MHD_create_response_from_buffer(a.body.size(), const_cast<char*>(a.body.data()), MHD_RESPMEM_MUST_COPY);
    }
    if (response == nullptr)
        return MHD_NO;
    for (const auto& [name, value] : a.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    if (!a.contentType.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, a.contentType.c_str());
    const MHD_Result queued = MHD_queue_response(c, unsigned(a.status), response);
    MHD_destroy_response(response);
    return queued;
}

ssize_t HttpFront::onStreamRead(void* stream, uint64_t, char* buffer, size_t max)
{
    Stream& s = *static_cast<Stream*>(stream);
    try {
        return s.front.streamRead(s, buffer, max);
    } catch (...) {
        return MHD_CONTENT_READER_END_WITH_ERROR;
    }
}

void HttpFront::onStreamFree(void* stream)
{
    auto* s = static_cast<Stream*>(stream);
    --s->front.eventClients_;
    serveLog(tr("event stream closed"));
    delete s;
}

ssize_t HttpFront::streamRead(Stream& s, char* buffer, size_t max)
{
    if (s.sent == s.pending.size()) {
        if (stopping_)
            return MHD_CONTENT_READER_END_OF_STREAM;
        // A client that stopped reading leaves what was sent in the sockets, most of it in
        // its own on the loopback: it is dropped before that grows.
        int unsent = 0;
        Peer peer;
        if (ioctl(s.fd, SIOCOUTQ, &unsent) != 0 || !peerOf(s.fd, peer) ||
            size_t(unsent) + peer.unread > kStreamBacklog) {
            serveLog(tr("dropping an event stream whose client stopped reading"));
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        EventHub& hub = service_.events();
        s.pending.clear();
        s.sent = 0;
        std::lock_guard<std::mutex> lock(streamsMutex_);
        // Under the lock the pump resumes with: an event published after this look finds
        // the stream suspended, and resumes it.
        if (!hub.take(s.seq, s.pending, std::chrono::milliseconds(0))) {
            if (hub.closed())
                return MHD_CONTENT_READER_END_OF_STREAM;
            if (Clock::now() - s.lastWrite < kEventIdle) {
                suspended_.insert(&s);
                MHD_suspend_connection(s.connection);
                return 0;
            }
            s.pending = ": idle\n\n";
        }
    }
    const size_t n = std::min(max, s.pending.size() - s.sent);
    std::memcpy(buffer, s.pending.data() + s.sent, n);
    s.sent += n;
    s.lastWrite = Clock::now();
    return ssize_t(n);
}

void HttpFront::resumeStreams()
{
    std::lock_guard<std::mutex> lock(streamsMutex_);
    for (Stream* s : suspended_)
        MHD_resume_connection(s->connection);
    suspended_.clear();
}

void HttpFront::pump()
{
    EventHub& hub = service_.events();
    uint64_t seq = hub.next();
    auto lastResume = Clock::now();
    while (!stopping_) {
        std::string text;
        if (hub.take(seq, text, std::chrono::seconds(1)) || hub.closed() || Clock::now() - lastResume >= kEventIdle) {
            resumeStreams();
            lastResume = Clock::now();
        }
        if (hub.closed())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace sdtcard
