// SPDX-License-Identifier: Apache-2.0
// The demonstration page in a real browser: headless Chromium loads it from a page server
// of its own (another loopback port, as an integrator's page would come) against sdtcard
// serve on a virtual reader, and the DOM it ends with is checked.
#include "serve_fixture.h"
#include "timing.h"
#include "tools/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Serves the demonstration page at / on a free loopback port; port stays -1 when it cannot.
struct PageServer {
    PageServer()
    {
        std::ifstream in(ZZ_DEMO_HTML);
        page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        server.Get("/",
                   [this](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
        const int bound = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(zztest::slackMs(5000));
        while (bound > 0 && !server.is_running() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (server.is_running())
            port = bound;
    }
    ~PageServer()
    {
        server.stop();
        thread.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string page;
    httplib::Server server;
    int port = -1;
    std::thread thread;
};

class ServeChromium : public ServeFixture {
protected:
    void SetUp() override
    {
        if (std::string(ZZ_CHROMIUM).empty())
            GTEST_SKIP() << "Chromium is not installed (apt-get install chromium): the browser test cannot run";
        ServeFixture::SetUp();
        // A copy of the library with the test decoder beside it: the page shows a photo.
        fs::create_directory(scratch.path / "lib");
        fs::copy_file(ZZ_LIBRARY_FILE, scratch.path / "lib" / "libzuzarizez.so.1");
        fs::copy_file(ZZ_STUB_DECODER, scratch.path / "lib" / "libwlt.so");
    }

    // One run of Chromium on the page at `url` doing `action` (--dump-dom, --screenshot=FILE),
    // with a profile of its own: a run's helpers still ending hold nothing of the next. A run
    // that fails or does not end is fatal, and says what the service did meanwhile.
    void runChromium(const std::string& url, const std::string& action, const std::string& profile, std::string& out)
    {
        SCOPED_TRACE("Chromium " + action + " " + url);
        const bool failedBefore = HasFailure();
        const ToolResult r = runTool({ZZ_CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
                                      "--user-data-dir=" + (scratch.path / profile).string(),
                                      "--virtual-time-budget=500", "--window-size=800,700", action, url});
        if (r.exitCode != 0 || (HasFailure() && !failedBefore)) {
            service->collectFor(50);
            FAIL() << "exit " << r.exitCode << "; Chromium said:\n"
                   << r.err << "\nthe service's log:\n"
                   << service->err();
        }
        out = r.out;
    }

    // Chromium's final DOM of the page at `url` into `dom`, with a screenshot into the scratch dir.
    void loadInChromium(const std::string& url, const std::string& screenshot, std::string& dom)
    {
        const std::string name = fs::path(screenshot).stem().string();
        ASSERT_NO_FATAL_FAILURE(runChromium(url, "--dump-dom", "profile-dom-" + name, dom));
        std::string none;
        ASSERT_NO_FATAL_FAILURE(
            runChromium(url, "--screenshot=" + (scratch.path / screenshot).string(), "profile-shot-" + name, none));
        EXPECT_GT(fs::exists(scratch.path / screenshot) ? fs::file_size(scratch.path / screenshot) : 0u, 1000u);
    }

    TempDir scratch;
};

TEST_F(ServeChromium, TheDemoPageShowsTheCardForAnAllowedOriginAndTheRefusalForAnother)
{
    PageServer allowed, foreign;
    ASSERT_GT(allowed.port, 0);
    ASSERT_GT(foreign.port, 0);
    ASSERT_TRUE(
        startService({"--allow-origin", allowed.origin()}, {"LD_LIBRARY_PATH=" + (scratch.path / "lib").string()}));
    insert("resident");
    const std::string query = "?service=http://127.0.0.1:" + std::to_string(port);

    std::string dom;
    ASSERT_NO_FATAL_FAILURE(loadInChromium(allowed.origin() + "/" + query, "allowed.png", dom));
    EXPECT_NE(dom.find("<p id=\"state\">Card read.</p>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<td data-field=\"name\">李测试</td>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<img id=\"photo\" src=\"data:image/bmp;base64,Qk"), std::string::npos) << dom;
    const size_t touched = logLines("reader: read card");
    EXPECT_GE(touched, 2u); // once for each of the two loads

    std::string refused;
    ASSERT_NO_FATAL_FAILURE(loadInChromium(foreign.origin() + "/" + query, "foreign.png", refused));
    EXPECT_NE(refused.find("<p id=\"state\">Refused.</p>"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("李测试"), std::string::npos);
    EXPECT_EQ(refused.find("id=\"photo\""), std::string::npos);
    EXPECT_EQ(logLines("reader: "), touched) << "the foreign page made the service touch the reader:\n"
                                             << service->err();
    EXPECT_GE(logLines("refused GET /v1/card: origin " + foreign.origin() + " is not on the allow-list"), 2u);
}

} // namespace
