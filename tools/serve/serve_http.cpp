#include "serve_http.h"

namespace sdtcard {

namespace {

// Bounds: every connection is a worker while it lasts, and event streams last; some
// workers stay free for plain requests whatever the streams do.
constexpr size_t kWorkers = 48;
constexpr int kMaxEventClients = 32;
constexpr size_t kMaxBody = 1024;    // no request of the API carries a body
constexpr time_t kIoTimeoutS = 5;    // a client slower than this is dropped
constexpr auto kEventIdle = std::chrono::seconds(15); // a comment then finds streams gone away

AccessRequest accessOf(const httplib::Request& req)
{
    return {req.get_header_value("Host"), req.get_header_value("Origin"), req.get_header_value("Sec-Fetch-Site")};
}

void setJson(httplib::Response& res, const ApiResult& result)
{
    res.status = result.status;
    res.set_content(result.text.empty() ? result.body.dump() : result.text, "application/json");
}

} // namespace

HttpFront::HttpFront(ReaderService& service, AccessPolicy& access, std::string demoPage)
    : service_(service), access_(access), demoPage_(std::move(demoPage))
{
}

std::unique_ptr<httplib::Server> HttpFront::makeServer()
{
    auto server = std::make_unique<httplib::Server>();
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server->set_payload_max_length(kMaxBody);
    server->set_read_timeout(kIoTimeoutS, 0);
    server->set_write_timeout(kIoTimeoutS, 0);
    server->set_keep_alive_timeout(kIoTimeoutS);
    route(*server);
    return server;
}

bool HttpFront::bind(int port, std::string& error)
{
    // With any port asked for, the port the first address got may be taken on the other:
    // try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        servers_.clear();
        auto v4 = makeServer();
        const int got = port == 0 ? v4->bind_to_any_port("127.0.0.1") : (v4->bind_to_port("127.0.0.1", port) ? port : -1);
        if (got < 0) {
            error = "cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use by another program?)";
            return false;
        }
        servers_.push_back(std::move(v4));
        port_ = got;
        auto v6 = makeServer();
        if (v6->bind_to_port("::1", got)) {
            servers_.push_back(std::move(v6));
            break;
        }
        if (port != 0) {
            serveLog("cannot listen on [::1]:" + std::to_string(got) + "; serving on 127.0.0.1 only");
            break;
        }
    }
    return true;
}

void HttpFront::start()
{
    for (auto& server : servers_)
        threads_.emplace_back([s = server.get()] { s->listen_after_bind(); });
    // A stop before the listening began would be missed.
    for (auto& server : servers_)
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HttpFront::stop()
{
    for (auto& server : servers_)
        server->stop();
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
}

httplib::Server::HandlerResponse HttpFront::screen(const httplib::Request& req, httplib::Response& res)
{
    AccessRequest request = accessOf(req);
    // The page itself holds nothing of the reader's: it is refused only to other hosts.
    if (req.path == "/demo" && !demoPage_.empty()) {
        request.origin.clear();
        request.secFetchSite.clear();
    }
    const AccessVerdict verdict = access_.check(request);
    if (!verdict.allowed) {
        serveLog("refused " + req.method + " " + req.path + ": " + verdict.reason + "; the reader was not touched");
        setJson(res, apiError(403, ApiError::Refused, "refused: " + verdict.reason));
        return httplib::Server::HandlerResponse::Handled;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Vary", "Origin");
    if (!verdict.corsOrigin.empty())
        res.set_header("Access-Control-Allow-Origin", verdict.corsOrigin);
    if (req.method == "OPTIONS") {
        res.status = 204;
        res.set_header("Access-Control-Allow-Methods", "GET, POST");
        res.set_header("Access-Control-Max-Age", "600");
        if (req.has_header("Access-Control-Request-Private-Network"))
            res.set_header("Access-Control-Allow-Private-Network", "true");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

void HttpFront::reply(const httplib::Request& req, httplib::Response& res, const ApiResult& result)
{
    setJson(res, result);
    serveLog(req.method + " " + req.path + " " + std::to_string(result.status));
}

void HttpFront::events(const httplib::Request& req, httplib::Response& res)
{
    if (++eventClients_ > kMaxEventClients) {
        --eventClients_;
        reply(req, res, apiError(503, ApiError::Busy, "too many event streams open; try again later"));
        return;
    }
    serveLog("event stream opened");
    EventHub& hub = service_.events();
    auto seq = std::make_shared<uint64_t>(hub.next());
    auto started = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        "text/event-stream",
        [&hub, seq, started](size_t, httplib::DataSink& sink) {
            if (!*started) {
                *started = true;
                static const char kHello[] = "retry: 1000\n: connected\n\n";
                return sink.write(kHello, sizeof kHello - 1);
            }
            std::string text;
            if (hub.take(*seq, text, kEventIdle))
                return sink.write(text.data(), text.size());
            if (hub.closed()) {
                sink.done();
                return true;
            }
            static const char kIdle[] = ": idle\n\n";
            return sink.write(kIdle, sizeof kIdle - 1);
        },
        [this](bool) {
            --eventClients_;
            serveLog("event stream closed");
        });
}

void HttpFront::route(httplib::Server& server)
{
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty())
            return;
        if (res.status == 404)
            setJson(res, apiError(404, ApiError::NoSuchPath, "no such path: " + req.path + " (the API is under /v1)"));
        else if (res.status == 413)
            setJson(res, apiError(413, ApiError::TooLarge, "the request is too large"));
        else
            setJson(res, apiError(res.status, ApiError::BadRequest, "the request was not understood"));
    });
    server.Get("/v1/status", [this](const httplib::Request& req, httplib::Response& res) { reply(req, res, service_.status()); });
    server.Get("/v1/card", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string fp = req.get_param_value("fingerprint");
        if (!fp.empty() && fp != "0" && fp != "1")
            return reply(req, res, apiError(400, ApiError::BadRequest, "fingerprint takes 0 or 1, not '" + fp + "'"));
        reply(req, res, service_.card(fp == "1"));
    });
    server.Get("/v1/events", [this](const httplib::Request& req, httplib::Response& res) { events(req, res); });
    server.Post(R"(/v1/voice/(\d{1,3}))", [this](const httplib::Request& req, httplib::Response& res) {
        const int prompt = std::stoi(req.matches[1]);
        if (prompt > 255)
            return reply(req, res, apiError(400, ApiError::BadRequest, "a prompt is 0..255, not " + std::to_string(prompt)));
        reply(req, res, service_.voice(prompt));
    });
    if (!demoPage_.empty())
        server.Get("/demo", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(demoPage_, "text/html; charset=utf-8");
        });
}

} // namespace sdtcard
