// SPDX-License-Identifier: Apache-2.0
// sdtcard serve as a browser's page or a local program meets it: the API against a virtual
// reader, the access rules, the event stream and the bounds.
#include "serve_fixture.h"
#include "tools/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZZ_SANITIZED 1
#else
#define ZZ_SANITIZED 0
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kAllowed = "https://desk.example";

long residentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

class Serve : public ServeFixture {};

TEST_F(Serve, StatusNamesTheServiceTheReaderAndTheSam)
{
    ASSERT_TRUE(startService());
    int status = 0;
    const json j = get("/v1/status", {}, &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(j.at("service").at("version"), ZZ_VERSION);
    EXPECT_EQ(j.at("reader"), json({{"kind", "serial"}, {"port", pty.slavePath()}, {"baud", 115200}}));
    EXPECT_EQ(j.at("sam").at("status"), "working");
    EXPECT_GE(j.at("sam").at("identity").get<std::string>().size(), 16u);
}

// What a running process has mapped. Under an emulator that is the emulator's process, which
// maps the program and its libraries as files too.
std::string mappedFiles(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    return std::string(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>());
}

// The HTTP library is loaded by the bridge's own executable alone: sdtcard starts it in its
// own place (the same process) with its whole command line, options before `serve` included.
TEST_F(Serve, RunsInTheBridgesOwnExecutableAndTheToolLoadsNoHttpLibrary)
{
    const fs::path bridge = fs::canonical(fs::path(ZZ_SDTCARD).parent_path() / "sdtcard-serve");
    {
        // Another command, running: waiting for a reader that is not there leaves the
        // emulated one to the bridge below.
        ToolProcess watch(
            {ZZ_SDTCARD, "watch", "--port", (fs::path(ZZ_SDTCARD).parent_path() / "no-such-port").string()});
        ASSERT_TRUE(watch.waitForError("waiting for the reader", 1, 20000)) << watch.err();
        const std::string mapped = mappedFiles(watch.pid());
        EXPECT_NE(mapped.find("libzuzarizez.so"), std::string::npos) << mapped;
        EXPECT_EQ(mapped.find("libmicrohttpd"), std::string::npos) << mapped;
    }
    ASSERT_TRUE(startCommand({ZZ_SDTCARD, "--port", pty.slavePath(), "serve", "--listen-port", "0"}));
    const std::string mapped = mappedFiles(service->pid());
    EXPECT_NE(mapped.find(" " + bridge.string() + "\n"), std::string::npos) << mapped;
    EXPECT_NE(mapped.find("libmicrohttpd"), std::string::npos) << mapped;
    EXPECT_EQ(get("/v1/status").at("reader").at("port"), pty.slavePath());
}

TEST_F(Serve, CardIsTheObjectOfReadJsonAndAnEmptyFieldIsNotFound)
{
    insert("resident");
    const ToolResult read = runTool({ZZ_SDTCARD, "read", "--json", "--port", pty.slavePath()});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    removeCard();
    ASSERT_TRUE(startService());
    int status = 0;
    json j = get("/v1/card", {}, &status);
    EXPECT_EQ(status, 404);
    EXPECT_EQ(j.at("error").at("code"), 4);
    EXPECT_NE(j.at("error").at("message").get<std::string>().find("no card in the field"), std::string::npos);

    insert("resident");
    const auto res = client().Get("/v1/card");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body + "\n", read.out) << "the same text as the tool's, byte for byte";
    j = json::parse(res->body);
    EXPECT_FALSE(j.at("blocks").contains("fingerprint"));

    j = get("/v1/card?fingerprint=1", {}, &status);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(j.at("blocks").contains("fingerprint"));
    get("/v1/card?fingerprint=yes", {}, &status);
    EXPECT_EQ(status, 400);

    // The card's contents go to the client only.
    EXPECT_EQ(logLines(j.at("name").get<std::string>()), 0u);
    EXPECT_EQ(logLines(j.at("idNumber").get<std::string>()), 0u);
}

TEST_F(Serve, AnswersOnlyLoopbackHostsAndAllowedOriginsAndTouchesTheReaderForNoOther)
{
    ASSERT_TRUE(startService({"--allow-origin", kAllowed, "--allow-origin", "https://other.example"}));
    insert("resident");
    const std::string p = std::to_string(port);
    struct Case {
        httplib::Headers headers;
        int status;
        std::string corsOrigin; // Access-Control-Allow-Origin expected, "" for none
    } cases[] = {
        {{}, 200, ""},
        {{{"Host", "localhost:" + p}}, 200, ""},
        {{{"Host", "[::1]:" + p}}, 200, ""},
        {{{"Host", "evil.example:" + p}}, 403, ""}, // a rebound DNS name
        {{{"Host", "localhost"}}, 403, ""},
        {{{"Host", "127.0.0.1:" + std::to_string(port + 1)}}, 403, ""},
        {{{"Origin", kAllowed}}, 200, kAllowed},
        {{{"Origin", "https://other.example"}, {"Sec-Fetch-Site", "cross-site"}}, 200, "https://other.example"},
        {{{"Origin", "http://evil.example"}}, 403, ""},
        {{{"Origin", "null"}}, 403, ""},
        {{{"Origin", "http://desk.example.evil.example"}}, 403, ""},
        {{{"Sec-Fetch-Site", "cross-site"}}, 403, ""}, // an image or a link on a foreign page
        {{{"Sec-Fetch-Site", "same-site"}}, 403, ""},
        {{{"Sec-Fetch-Site", "none"}}, 403, ""},
        {{{"Sec-Fetch-Site", "same-origin"}}, 403, ""}, // the service serves no pages of its own here
    };
    int served = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers.empty() ? "no headers" : c.headers.begin()->first + ": " + c.headers.begin()->second);
        httplib::Client cl = client();
        auto res = cl.Get("/v1/card", c.headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), c.corsOrigin);
        const json j = json::parse(res->body);
        if (c.status == 403)
            EXPECT_EQ(j.at("error").at("code"), 6);
        else
            EXPECT_EQ(j.at("cardType"), "resident");
        served += c.status == 200;
    }
    EXPECT_EQ(logLines("reader: read card"), size_t(served)) << service->err();
    EXPECT_EQ(logLines("; the reader was not touched"), std::size(cases) - size_t(served));

    // Preflights: answered for the allowed origins only.
    for (const auto& [origin, status] : {std::pair<std::string, int>{kAllowed, 204}, {"http://evil.example", 403}}) {
        httplib::Client cl = client();
        auto res = cl.Options("/v1/voice/1", {{"Origin", origin}, {"Access-Control-Request-Method", "POST"}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, status) << origin;
        EXPECT_EQ(res->has_header("Access-Control-Allow-Methods"), status == 204) << origin;
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), status == 204 ? origin : "");
    }
}

// The pages' client is the module of the source tree, as a browser runs a module script
// (a JavaScript type, nosniff), to the pages and programs the card itself goes to only.
TEST_F(Serve, TheClientModuleIsServedToWhoeverMayReadTheCard)
{
    ASSERT_TRUE(startService({"--allow-origin", kAllowed}));
    std::ifstream in(ZZ_CLIENT_JS);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(source.size(), 1000u);
    const struct {
        const char* what;
        httplib::Headers headers;
        int status;
        std::string corsOrigin;
    } cases[] = {
        {"a local program", {}, 200, ""},
        {"an allowed page's import", {{"Origin", kAllowed}, {"Sec-Fetch-Dest", "script"}}, 200, kAllowed},
        {"a foreign page's import", {{"Origin", "https://evil.example"}, {"Sec-Fetch-Dest", "script"}}, 403, ""},
        {"a foreign page's classic script", {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", "script"}}, 403, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Client cl = client();
        auto res = cl.Get("/zuzarizez.js", c.headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), c.corsOrigin);
        if (c.status == 200) {
            EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
            EXPECT_EQ(res->body, source);
        } else {
            EXPECT_EQ(json::parse(res->body).at("error").at("code"), 6);
        }
    }
    httplib::Client cl = client();
    auto head = cl.Head("/zuzarizez.js");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
    auto post = cl.Post("/zuzarizez.js", "", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
    EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD, OPTIONS");
    EXPECT_EQ(logLines("reader: "), 0u) << "serving the client touched the reader";
}

TEST_F(Serve, RequireOriginRefusesLocalProgramsThatNameNone)
{
    ASSERT_TRUE(startService({"--allow-origin", kAllowed, "--require-origin"}));
    int status = 0;
    get("/v1/status", {}, &status);
    EXPECT_EQ(status, 403);
    get("/v1/status", {{"Origin", kAllowed}}, &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(logLines("reader: "), 1u);
}

TEST_F(Serve, TheConfigFileAddsOrigins)
{
    TempDir config;
    fs::create_directories(config.path / "zuzarizez");
    std::ofstream(config.path / "zuzarizez" / "serve.conf")
        << "# the front desk\nallow-origin = https://conf.example\n";
    const std::string xdg = "XDG_CONFIG_HOME=" + config.path.string();
    ASSERT_TRUE(startService({}, {xdg}));
    int status = 0;
    get("/v1/status", {{"Origin", "https://conf.example"}}, &status);
    EXPECT_EQ(status, 200);
    get("/v1/status", {{"Origin", "https://other.example"}}, &status);
    EXPECT_EQ(status, 403);
}

// A configuration that is not what it seems stops start-up, naming the file and the line:
// a service that ran without the entry meant, or with one that lets a forged page in,
// would be found out only by its users.
TEST_F(Serve, ABadConfigurationOrOriginStopsStartUp)
{
    TempDir config;
    const fs::path dir = config.path / "zuzarizez", file = dir / "serve.conf";
    const std::string xdg = "XDG_CONFIG_HOME=" + config.path.string();
    const auto lines = [&](const std::string& text) {
        fs::create_directories(dir);
        std::ofstream(file) << text;
    };
    const struct {
        const char* what;
        std::function<void()> make;
        std::vector<std::string> options;
        std::string error;
    } cases[] = {
        {"a misspelt key",
         [&] { lines("allow-orign = https://conf.example\n"); },
         {},
         "serve.conf:1: expected 'allow-origin = ORIGIN' or 'allow-user = USER'"},
        {"an origin with a path",
         [&] { lines("# desk\nallow-origin = https://conf.example/\n"); },
         {},
         "serve.conf:2: 'https://conf.example/' has a path"},
        {"a plain-http origin elsewhere",
         [&] { lines("allow-origin = http://conf.example\n"); },
         {},
         "serve.conf:1: 'http://conf.example' is plain http on another host"},
        {"a user there is not",
         [&] { lines("allow-user = no-such-user-here\n"); },
         {},
         "serve.conf:1: no user 'no-such-user-here'"},
        {"a directory", [&] { fs::create_directories(file); }, {}, "serve.conf: not a regular file"},
        {"a FIFO",
         [&] { fs::create_directories(dir), mkfifo(file.c_str(), 0600); },
         {},
         "serve.conf: not a regular file"},
        {"a plain-http origin on the command line",
         [] {},
         {"--allow-origin", "http://desk.example"},
         "--allow-origin 'http://desk.example' is plain http on another host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        c.make();
        std::vector<std::string> args{ZZ_SDTCARD, "serve", "--port", pty.slavePath(), "--listen-port", "0"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto started = std::chrono::steady_clock::now();
        const ToolResult r = runTool(args, {xdg});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }

    // Loopback pages may be plain http; others only when the unsafe option says so, warned.
    fs::remove_all(dir);
    lines("allow-origin = http://127.0.0.1:8000\nallow-origin = http://[::1]:8000\n");
    ASSERT_TRUE(startService({"--allow-origin", "http://desk.example", "--unsafe-allow-http-origins"}, {xdg}));
    EXPECT_EQ(logLines("warning: http://desk.example is allowed over plain http"), 1u);
    EXPECT_EQ(logLines("warning: "), 1u);
    int status = 0;
    get("/v1/status", {{"Origin", "http://desk.example"}}, &status);
    EXPECT_EQ(status, 200);
}

// One event stream, read on a thread of its own.
struct EventStream {
    EventStream(int port, const httplib::Headers& headers = {})
        : client("127.0.0.1", port), thread([this, headers] {
              client.set_read_timeout(30, 0);
              auto res = client.Get("/v1/events", headers, [&](const char* data, size_t n) {
                  std::lock_guard<std::mutex> lock(mutex);
                  text.append(data, n);
                  return !stop;
              });
              std::lock_guard<std::mutex> lock(mutex);
              status = res ? res->status : -1;
              ended = true;
          })
    {
    }
    ~EventStream()
    {
        stop = true;
        client.stop();
        thread.join();
    }
    // Waits until the stream holds `words` `times` times; false after 10 s.
    bool waitFor(const std::string& words, size_t times = 1)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                size_t n = 0;
                for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1))
                    ++n;
                if (n >= times)
                    return true;
                if (ended)
                    return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string received()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return text;
    }
    std::mutex mutex;
    std::string text;
    int status = 0;
    bool ended = false;
    std::atomic<bool> stop{false};
    httplib::Client client;
    std::thread thread;
};

TEST_F(Serve, EventsTellEveryClientOfCardsAndOfTheReader)
{
    ASSERT_TRUE(startService({"--poll-ms", "50"}));
    EventStream first(port), second(port);
    ASSERT_TRUE(first.waitFor(": connected"));
    ASSERT_TRUE(second.waitFor(": connected"));
    insert("permit");
    ASSERT_TRUE(first.waitFor("event: card\n"));
    ASSERT_TRUE(second.waitFor("event: card\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // polls with the card still there
    removeCard();
    ASSERT_TRUE(first.waitFor("event: card-removed\n"));
    emulator.update([](zzemu::VirtualReader&, zzemu::FaultPlan& f) { f.setPermanent(zzemu::FaultKind::Silence); });
    ASSERT_TRUE(first.waitFor("event: reader-lost\n"));
    emulator.update([](zzemu::VirtualReader&, zzemu::FaultPlan& f) { f.clear(); });
    ASSERT_TRUE(first.waitFor("event: reader-back\n"));
    ASSERT_TRUE(second.waitFor("event: reader-back\n"));

    const std::string text = first.received();
    const size_t card = text.find("event: card\ndata: ");
    const size_t end = text.find('\n', card + 18);
    const json j = json::parse(text.substr(card + 18, end - card - 18));
    EXPECT_EQ(j.at("passNumber"), "H99999999");
    EXPECT_EQ(text.find("event: card\n", card + 1), std::string::npos) << "one card event per card placed";
    EXPECT_EQ(second.received().find("event: card\n") != std::string::npos, true);
    // Events come from the one poll: the service read the card once for both clients.
    EXPECT_EQ(logLines("card placed and read"), 1u);
    EXPECT_EQ(logLines(j.at("name").get<std::string>()), 0u);
}

TEST_F(Serve, EventStreamsFromForeignOriginsAreRefused)
{
    ASSERT_TRUE(startService({"--allow-origin", kAllowed}));
    {
        EventStream foreign(port, {{"Origin", "http://evil.example"}});
        EXPECT_FALSE(foreign.waitFor(": connected"));
        EXPECT_EQ(foreign.status, 403);
    }
    EventStream allowed(port, {{"Origin", kAllowed}});
    EXPECT_TRUE(allowed.waitFor(": connected"));
}

TEST_F(Serve, VoiceWithoutAVoiceUnitSaysSo)
{
    ASSERT_TRUE(startService());
    httplib::Client cl = client();
    auto res = cl.Post("/v1/voice/3", "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(json::parse(res->body).at("error").at("code"), 9);
    res = cl.Post("/v1/voice/256", "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
}

TEST_F(Serve, OversizeRequestsAreRefusedAndASlowClientStallsNoOther)
{
    ASSERT_TRUE(startService());
    httplib::Client cl = client();
    auto res = cl.Post("/v1/voice/3", std::string(64 * 1024, 'x'), "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    res = cl.Get("/v1/status", {{"X-Padding", std::string(16 * 1024, 'x')}});
    EXPECT_TRUE(!res || res->status >= 400);

    // Clients that send half a request and then nothing.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(slow.back()->connected);
        slow.back()->send("GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n");
    }
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    get("/v1/status", {}, &status);
    EXPECT_EQ(status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)); // a slow client holds its worker 5 s
    // and are dropped in time, not kept for ever.
    EXPECT_TRUE(slow.front()->closedWithin(10));
}

TEST_F(Serve, ARequestStormIsServedWithoutAFailureAndTheMemoryStaysFlat)
{
    ASSERT_TRUE(startService({"--allow-origin", kAllowed}));
    insert("resident");
    // 50 clients, `each` requests apiece, a quarter of them reading the card; the failures
    // by what went wrong ("" for none). A slower machine gets fewer requests apiece: the
    // service's own deadlines (a request's 5 s, a connection's idle 10 s) do not stretch.
    const int each = std::max(3, int(20 / zztest::timeScale()));
    auto storm = [&] {
        std::mutex mutex;
        std::map<std::string, int> failures;
        std::atomic<int> finished{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 50; ++c)
            clients.emplace_back([&, c] {
                httplib::Client cl = client();
                for (int i = 0; i < each; ++i) {
                    const char* path = (i + c) % 4 == 0 ? "/v1/card" : "/v1/status";
                    auto res = cl.Get(path, {{"Origin", kAllowed}});
                    if (res && res->status == 200)
                        continue;
                    std::lock_guard<std::mutex> lock(mutex);
                    ++failures[std::string(path) + ": " +
                               (res ? "status " + std::to_string(res->status) : httplib::to_string(res.error()))];
                }
                ++finished;
            });
        while (finished < 50) // the service's log read meanwhile, as the journal would
            service->collectFor(20);
        for (std::thread& t : clients)
            t.join();
        std::string said;
        for (const auto& [what, times] : failures)
            said += what + " (" + std::to_string(times) + " times); ";
        return said;
    };
    EXPECT_EQ(storm(), ""); // every worker and its allocator arena in use once
    const long before = residentKb(service->pid());
    EXPECT_EQ(storm(), "");
    EXPECT_EQ(storm(), "");
    const long after = residentKb(service->pid());
    std::printf("resident memory: %ld kB after the first storm, %ld kB after two more\n", before, after);
    ASSERT_GT(before, 0);
#if !ZZ_SANITIZED // the sanitizers keep freed memory aside on purpose
    EXPECT_LT(after - before, 1024) << "resident memory grew from " << before << " kB to " << after << " kB";
#endif
}

} // namespace

// Under a Chinese locale the service speaks Chinese, in its log and in its answers' messages,
// while the codes, the statuses and the card's JSON stay as they are.
TEST_F(Serve, SpeaksTheServicesLanguageWithTheSameCodesAndTheSameCard)
{
    insert("resident");
    const ToolResult read = runTool({ZZ_SDTCARD, "read", "--json", "--port", pty.slavePath()});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    ASSERT_TRUE(startService({"--allow-origin", kAllowed}, {"LC_ALL=C.UTF-8", "LANGUAGE=zh_CN"}));
    EXPECT_EQ(logLines("正在 http://127.0.0.1:"), 1u) << service->err();

    const auto res = client().Get("/v1/card");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body + "\n", read.out);
    EXPECT_EQ(logLines("读卡器：读证件"), 1u) << service->err();

    removeCard();
    int status = 0;
    json j = get("/v1/card", {}, &status);
    EXPECT_EQ(status, 404);
    EXPECT_EQ(j.at("error").at("code"), 4);
    EXPECT_EQ(j.at("error").at("message"), "读卡器上没有证件：请把证件放到读卡器上");

    j = get("/v1/card", {{"Origin", "https://elsewhere.example"}}, &status);
    EXPECT_EQ(status, 403);
    EXPECT_EQ(j.at("error").at("code"), 6);
    EXPECT_NE(j.at("error").at("message").get<std::string>().find("来源 https://elsewhere.example 不在允许列表中"),
              std::string::npos)
        << j;
    EXPECT_EQ(logLines("已拒绝 GET /v1/card"), 1u) << service->err();
}
