// SPDX-License-Identifier: Apache-2.0
// The demonstration page and the JavaScript client in a real browser: headless Chromium
// loads the page from a page server of its own (another loopback port, as an integrator's
// page would come, or https on an address it is told is public) against sdtcard serve on a
// virtual reader, and what the page shows is checked as it comes.
#include "chromium_session.h"
#include "serve_fixture.h"
#include "timing.h"
#include "tools/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The DOM for a failure's message, the photo's data cut short.
std::string shown(std::string dom)
{
    const std::string photo = "base64,";
    for (size_t at = dom.find(photo); at != std::string::npos; at = dom.find(photo, at + 1))
        dom.erase(at + photo.size() + 8, dom.find('"', at) - at - photo.size() - 8);
    return dom;
}

// A loopback port nothing listens on: bound, and let go.
int silentPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

// Serves the demonstration page at / with the client module beside it, as a deployment
// hosts both, on a free loopback port (port stays -1 when it cannot); over https when given a
// certificate.
struct PageServer {
    explicit PageServer(const fs::path& cert = {}, const fs::path& key = {})
        : page(readFile(ZZ_DEMO_HTML)), script(readFile(ZZ_CLIENT_JS))
    {
        if (cert.empty())
            server = std::make_unique<httplib::Server>();
        else
            server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        server->Get("/",
                    [this](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
        server->Get("/zuzarizez.js", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(script, "text/javascript");
        });
        const int bound = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(zztest::slackMs(5000));
        while (bound > 0 && !server->is_running() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (server->is_running())
            port = bound;
    }
    ~PageServer()
    {
        server->stop();
        thread.join();
    }
    std::string origin(const std::string& host = "127.0.0.1") const
    {
        return std::string(dynamic_cast<httplib::SSLServer*>(server.get()) ? "https" : "http") + "://" + host + ":" +
               std::to_string(port);
    }
    std::string page, script;
    std::unique_ptr<httplib::Server> server;
    int port = -1;
    std::thread thread;
};

// The page has settled when it says how its read went (0: the card was read).
const char kSettled[] = "document.getElementById('state').dataset.code !== undefined";
const char kListening[] = "document.getElementById('listening').dataset.state === 'on'";

class ServeChromium : public ServeFixture {
protected:
    void SetUp() override
    {
        if (std::string(ZZ_CHROMIUM).empty())
            GTEST_SKIP() << "Chromium is not installed (apt-get install chromium): the browser test cannot run";
        ServeFixture::SetUp();
        // Copies of the library, one with the test decoder beside it: the page shows a
        // photo, or the reason there is none.
        for (const char* dir : {"lib", "lib-nodecoder"}) {
            fs::create_directory(scratch.path / dir);
            fs::copy_file(ZZ_LIBRARY_FILE, scratch.path / dir / "libzuzarizez.so.1");
        }
        fs::copy_file(ZZ_STUB_DECODER, scratch.path / "lib" / "libwlt.so");
    }

    bool startWith(const std::string& lib, std::vector<std::string> args)
    {
        return startService(std::move(args), {"LD_LIBRARY_PATH=" + (scratch.path / lib).string()});
    }

    // A browser of its own profile, asking for `languages` ("fr,zh-CN"), the first its own.
    std::unique_ptr<ChromiumSession> browser(const std::string& languages, std::vector<std::string> flags = {})
    {
        const std::string profile = (scratch.path / ("profile-" + std::to_string(++browsers))).string();
        // --lang sets the browser's own language; the page reads navigator.languages, which
        // headless Chromium takes from --accept-lang.
        flags.insert(flags.end(), {"--user-data-dir=" + profile, "--lang=" + languages.substr(0, languages.find(',')),
                                   "--accept-lang=" + languages, "--window-size=800,700"});
        return std::make_unique<ChromiumSession>(ZZ_CHROMIUM, flags);
    }

    // Opens `url` and waits until the page has settled; its DOM then.
    std::string settle(ChromiumSession& chromium, const std::string& url)
    {
        std::string error;
        EXPECT_TRUE(chromium.open(url, error)) << error;
        EXPECT_TRUE(chromium.waitFor(kSettled)) << shown(chromium.dom());
        return chromium.dom();
    }

    // The page as shown, kept in the scratch directory while the test runs.
    void screenshot(ChromiumSession& chromium, const std::string& name)
    {
        const std::string png = chromium.screenshot();
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << "no screenshot of " << name;
        std::ofstream(scratch.path / name, std::ios::binary) << png;
    }

    std::string query() const { return "?service=http://127.0.0.1:" + std::to_string(port); }

    TempDir scratch;
    int browsers = 0;
};

// The card, read at once and then by the event stream, in the first of the browser's languages
// that the page speaks.
TEST_F(ServeChromium, TheDemoPageShowsTheCardListensForTheNextAndSpeaksTheBrowsersLanguage)
{
    PageServer allowed;
    ASSERT_TRUE(startWith("lib", {"--allow-origin", allowed.origin(), "--poll-ms", "50"}));
    const struct {
        const char* accepted; // the browser's languages, in its order
        const char* language; // the page's
        const char* read;     // the state once the card is read
        const char* removed;  // ... once the event stream told of its removal
        const char* placed;   // ... and of the next card
        const char* nameCell; // the row of the holder's name
        const char* sex;
        const char* permit; // the card type of the next card
    } cases[] = {
        {"en-US,zh-CN", "en", "Card read.", "Card removed.", "Card placed.",
         "<td>name</td><td data-field=\"name\">李测试</td>", "<td data-field=\"sex\">male (1)</td>",
         "residence permit"},
        {"fr,zh-CN", "zh-CN", "读卡成功。", "证件已拿走。", "已放卡。",
         "<td>姓名</td><td data-field=\"name\">李测试</td>", "<td data-field=\"sex\">男 (1)</td>", "港澳台居民居住证"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accepted);
        removeCard();
        insert("resident");
        const auto chromium = browser(c.accepted);
        const std::string dom = settle(*chromium, allowed.origin() + "/" + query());
        EXPECT_NE(dom.find("<html lang=\"" + std::string(c.language) + "\">"), std::string::npos) << shown(dom);
        EXPECT_NE(dom.find("<p id=\"state\" data-code=\"0\">" + std::string(c.read) + "</p>"), std::string::npos)
            << shown(dom);
        EXPECT_NE(dom.find(c.nameCell), std::string::npos) << shown(dom);
        EXPECT_NE(dom.find(c.sex), std::string::npos) << shown(dom);
        EXPECT_NE(dom.find("<img id=\"photo\" src=\"data:image/bmp;base64,Qk"), std::string::npos);
        ASSERT_TRUE(chromium->waitFor(kListening)) << shown(chromium->dom());
        screenshot(*chromium, std::string("card-") + c.language + ".png");

        // The card's removal and the next card show by themselves.
        const std::string state = "document.getElementById('state').textContent === '";
        removeCard();
        EXPECT_TRUE(chromium->waitFor(state + c.removed + "'")) << shown(chromium->dom());
        insert("permit");
        EXPECT_TRUE(chromium->waitFor(state + c.placed +
                                      "' && document.querySelector('[data-field=cardType]').textContent === '" +
                                      c.permit + "'"))
            << shown(chromium->dom());
    }
    EXPECT_EQ(logLines("reader: read card"), std::size(cases)) << service->err();
}

// A card without a photo leaves the reason in the photo's box, which grows with it and
// keeps clear of the fields beside it.
TEST_F(ServeChromium, ThePhotoBoxHoldsTheReasonThereIsNoPhoto)
{
    PageServer allowed;
    ASSERT_TRUE(startWith("lib-nodecoder", {"--allow-origin", allowed.origin()}));
    insert("resident");
    const auto chromium = browser("en");
    const std::string dom = settle(*chromium, allowed.origin() + "/" + query());
    ASSERT_NE(dom.find("<div id=\"photo\">"), std::string::npos) << shown(dom);
    EXPECT_NE(dom.find("libwlt.so"), std::string::npos) << shown(dom);
    const nlohmann::json box = chromium->evaluate(R"((() => {
        const photo = document.getElementById('photo'), fields = document.getElementById('fields');
        return {overflowX: photo.scrollWidth - photo.clientWidth, overflowY: photo.scrollHeight - photo.clientHeight,
                gap: fields.getBoundingClientRect().left - photo.getBoundingClientRect().right,
                width: photo.getBoundingClientRect().width};
    })())");
    ASSERT_TRUE(box.is_object()) << box;
    EXPECT_LE(box["overflowX"].get<double>(), 0) << box;
    EXPECT_LE(box["overflowY"].get<double>(), 0) << box;
    EXPECT_GT(box["gap"].get<double>(), 0) << box;
    EXPECT_LT(box["width"].get<double>(), 120) << box; // the photo's size, not the words'
    screenshot(*chromium, "no-photo.png");
}

// What the page says when it gets no card: each cause in words of its own, the reader untouched.
TEST_F(ServeChromium, ARefusedPageAndAStoppedServiceEachSayWhatToDo)
{
    PageServer allowed, foreign;
    ASSERT_TRUE(startWith("lib", {"--allow-origin", allowed.origin()}));
    insert("resident");
    const int silent = silentPort();
    const struct {
        const char* what;
        std::string url;
        const char* code;
        const char* state;
        const char* advice;
    } cases[] = {
        {"a page not on the allow-list", foreign.origin() + "/" + query(), "6", "Refused.",
         "allow-origin = http://127.0.0.1:"},
        {"no service at the address", allowed.origin() + "/?service=http://127.0.0.1:" + std::to_string(silent), "100",
         "The service is not running.", "systemctl --user start zuzarizez-serve"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto chromium = browser("en");
        const std::string dom = settle(*chromium, c.url);
        EXPECT_NE(dom.find("<p id=\"state\" data-code=\"" + std::string(c.code) + "\">" + c.state + "</p>"),
                  std::string::npos)
            << shown(dom);
        EXPECT_NE(dom.find(c.advice), std::string::npos) << shown(dom);
        EXPECT_EQ(dom.find("李测试"), std::string::npos);
        EXPECT_EQ(dom.find("id=\"photo\""), std::string::npos);
    }
    EXPECT_EQ(logLines("reader: "), 0u) << "a refused page made the service touch the reader:\n" << service->err();
    EXPECT_GE(logLines("refused GET /v1/card: origin " + foreign.origin() + " is not on the allow-list"), 1u);
}

// A managed policy file of the test's own, removed with the directories it made.
struct PolicyFile {
    explicit PolicyFile(const std::string& text)
    {
        for (fs::path dir = kDir; !fs::exists(dir); dir = dir.parent_path())
            made.push_back(dir);
        fs::create_directories(kDir);
        path = fs::path(kDir) / ("zuzarizez-test-" + std::to_string(getpid()) + ".json");
        std::ofstream(path) << text;
    }
    ~PolicyFile()
    {
        std::error_code ignored;
        fs::remove(path, ignored);
        for (const fs::path& dir : made)
            fs::remove(dir, ignored);
    }
    static constexpr const char* kDir = "/etc/chromium/policies/managed";
    fs::path path;
    std::vector<fs::path> made; // innermost first
};

// A page from a public https site reaches the service only when the site may reach this
// computer's own services: without the kiosk's policy the page says so and what to do;
// with the policy example, naming the site, it reads the card.
TEST_F(ServeChromium, APublicPageReadsTheCardOnlyWithTheLocalNetworkPolicy)
{
    if (std::string(ZZ_OPENSSL).empty())
        GTEST_SKIP() << "openssl is not installed (apt-get install openssl): no certificate for the https page";
    const fs::path cert = scratch.path / "cert.pem", key = scratch.path / "key.pem";
    const ToolResult made = runTool({ZZ_OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                     "/CN=desk.example.org", "-addext", "subjectAltName=DNS:desk.example.org",
                                     "-keyout", key.string(), "-out", cert.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    PageServer site(cert, key);
    ASSERT_GT(site.port, 0);
    const std::string origin = site.origin("desk.example.org");
    ASSERT_TRUE(startWith("lib", {"--allow-origin", origin}));
    insert("resident");
    const std::string port = std::to_string(site.port);
    const std::vector<std::string> publicSite{"--host-resolver-rules=MAP desk.example.org 127.0.0.1",
                                              "--ip-address-space-overrides=127.0.0.1:" + port + "=public",
                                              "--ignore-certificate-errors"};
    const std::string url = origin + "/" + query();
    {
        const auto chromium = browser("en", publicSite);
        const std::string dom = settle(*chromium, url);
        EXPECT_NE(dom.find("<p id=\"state\" data-code=\"101\">Blocked by the browser.</p>"), std::string::npos)
            << shown(dom);
        EXPECT_NE(dom.find("LocalNetworkAccessAllowedForUrls"), std::string::npos) << shown(dom);
        EXPECT_EQ(dom.find("李测试"), std::string::npos);
        EXPECT_EQ(logLines("GET /v1/card"), 0u) << "the browser let the page through:\n" << service->err();
        screenshot(*chromium, "blocked.png");
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: no policy file can be written to " << PolicyFile::kDir
                     << ", so the card read with the policy is not tried";

    // The installed example, naming the test's site in place of the example's.
    std::string policy = readFile(ZZ_CHROMIUM_POLICY);
    const std::string example = "https://desk.example.org";
    ASSERT_NE(policy.find(example), std::string::npos) << policy;
    for (size_t at; (at = policy.find(example + "\"")) != std::string::npos;)
        policy.replace(at, example.size(), origin);
    const PolicyFile file(policy);
    const auto chromium = browser("en", publicSite);
    const std::string dom = settle(*chromium, url);
    EXPECT_NE(dom.find("<p id=\"state\" data-code=\"0\">Card read.</p>"), std::string::npos) << shown(dom);
    EXPECT_NE(dom.find("<td data-field=\"name\">李测试</td>"), std::string::npos) << shown(dom);
    EXPECT_TRUE(chromium->waitFor(kListening)) << shown(chromium->dom());
    EXPECT_EQ(logLines("reader: read card"), 1u) << service->err();
}

} // namespace
