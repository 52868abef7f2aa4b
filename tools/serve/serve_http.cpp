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

template <typename Map> HeaderList listOf(const Map& map)
{
    return HeaderList(map.begin(), map.end());
}

void setAnswer(httplib::Response& res, const HttpAnswer& a)
{
    res.status = a.status;
    for (const auto& [name, value] : a.headers)
        res.set_header(name, value);
    if (!a.contentType.empty())
        res.set_content(a.body, a.contentType.c_str());
}

} // namespace

HttpFront::HttpFront(ReaderService& service, AccessPolicy& access, std::string demoPage)
    : service_(service), api_(service, access, std::move(demoPage), [this] {
          if (++eventClients_ <= kMaxEventClients)
              return true;
          --eventClients_;
          return false;
      })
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

void HttpFront::events(httplib::Response& res)
{
    serveLog("event stream opened");
    EventHub& hub = service_.events();
    auto seq = std::make_shared<uint64_t>(hub.next());
    auto hello = std::make_shared<std::string>(res.body);
    res.body.clear();
    res.set_chunked_content_provider(
        "text/event-stream",
        [&hub, seq, hello](size_t, httplib::DataSink& sink) {
            if (!hello->empty()) {
                const std::string text = std::move(*hello);
                hello->clear();
                return sink.write(text.data(), text.size());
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
    // Every request, whatever its method and path, is answered by the API; the library
    // first reads the body within its bound.
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        const HttpAnswer a = api_.answer({req.method, req.path, listOf(req.params), listOf(req.headers)});
        setAnswer(res, a);
        if (a.eventStream)
            events(res);
    };
    server.Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler);
    server.Options(".*", handler).Patch(".*", handler);
    server.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            setAnswer(res, api_.refusal(res.status));
    });
}

} // namespace sdtcard
