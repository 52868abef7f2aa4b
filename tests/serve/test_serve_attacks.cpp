// SPDX-License-Identifier: Apache-2.0
// sdtcard serve under attack from this machine: requests no browser sends, made to end,
// bloat, starve or mislead the service, each against the real service on a virtual reader.
#include "serve_fixture.h"
#include "timing.h"
#include "tools/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The most memory the process has held at once, in kB.
long peakResidentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

constexpr uid_t kNobody = 65534;

// Makes this process the user `uid`, with no supplementary groups; system calls only, for a
// child between fork and _exit.
bool becomeUser(uid_t uid)
{
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}

// What a process of the user `uid` gets back for `request` sent to the port: the answer's
// first line, "" when the connection was closed without one. Only root can be another user.
std::string answerAs(uid_t uid, int port, const std::string& request)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) { // system calls only, between fork and _exit
        close(pipeFds[0]);
        if (!becomeUser(uid))
            _exit(2);
        RawConnection c(port);
        c.send(request);
        timeval tv{10, 0};
        setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[256];
        const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n > 0 && write(pipeFds[1], buf, size_t(n)) < 0)
            _exit(3);
        _exit(0);
    }
    close(pipeFds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child failed";
    return text.substr(0, text.find("\r\n"));
}

// Whether a child of this process can become the user `uid`, as answerAs makes it.
bool canActAs(uid_t uid)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(becomeUser(uid) ? 0 : 2);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ServeAttacks : public ServeFixture {
protected:
    // The status of the answer to `request` sent raw, 0 for none.
    int rawStatus(const std::string& request)
    {
        RawConnection c(port);
        EXPECT_TRUE(c.connected);
        c.send(request);
        const std::string text = c.answer();
        return text.rfind("HTTP/1.", 0) == 0 && text.size() > 12 ? std::stoi(text.substr(9, 3)) : 0;
    }
    std::string hostLine() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
};

TEST_F(ServeAttacks, NoRequestEndsTheService)
{
    ASSERT_TRUE(startService({"--allow-origin", "https://desk.example"}));
    insert("resident");
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"a path that decodes to no UTF-8", "GET /%FF HTTP/1.1\r\n" + hostLine(), 404},
        {"an API path with a broken tail", "GET /v1/card%FF HTTP/1.1\r\n" + hostLine(), 404},
        {"an overlong encoding", "GET /%C0%80 HTTP/1.1\r\n" + hostLine(), 404},
        {"a parameter of no UTF-8", "GET /v1/card?fingerprint=%FF%FE HTTP/1.1\r\n" + hostLine(), 400},
        {"an origin of no UTF-8", "GET /v1/card HTTP/1.1\r\n" + hostLine() + "Origin: http://\xff\xfe\r\n", 403},
        {"a host of no UTF-8", "GET /v1/card HTTP/1.1\r\nHost: \xff:1\r\n", 403},
        {"a voice prompt of no UTF-8", "POST /v1/voice/%FF HTTP/1.1\r\n" + hostLine() + "Content-Length: 0\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rawStatus(c.request + "Connection: close\r\n\r\n"), c.status);
        ASSERT_TRUE(running()) << service->err();
        int status = 0;
        get("/v1/status", {}, &status);
        EXPECT_EQ(status, 200);
    }
}

// Requests made to grow the service: each is refused early, and the service stays small.
TEST_F(ServeAttacks, OversizeRequestsAreRefusedWithinTheirBounds)
{
    ASSERT_TRUE(startService());
    std::string manyHeaders;
    for (int i = 0; i < 64; ++i)
        manyHeaders += "X-Padding-" + std::to_string(i) + ": " + std::string(8 * 1024, 'x') + "\r\n";
    const struct {
        const char* what;
        std::string head;
        size_t flood; // bytes sent after the head, in 1 MiB pieces
        int status;
    } cases[] = {
        {"a chunked body", "POST /v1/voice/3 HTTP/1.1\r\n" + hostLine() + "Transfer-Encoding: chunked\r\n\r\n",
         64u << 20, 411},
        {"a body longer than any request needs",
         "POST /v1/voice/3 HTTP/1.1\r\n" + hostLine() + "Content-Length: 300000000\r\n\r\n", 64u << 20, 413},
        {"many 8 KiB header lines", "GET /v1/status HTTP/1.1\r\n" + hostLine() + manyHeaders + "\r\n", 0, 431},
        {"a 300 MB request line", "GET /v1/status?", 300u << 20, 414},
    };
    const std::string piece(1u << 20, 'a');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection conn(port);
        ASSERT_TRUE(conn.connected);
        conn.send(c.head);
        for (size_t sent = 0; sent < c.flood; sent += piece.size())
            if (::send(conn.fd, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0)
                break; // the service stopped reading, as it should
        const std::string answer = conn.answer(5);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << answer.substr(0, 200);
        ASSERT_TRUE(running());
        EXPECT_LT(peakResidentKb(service->pid()), 64 * 1024);
    }
}

// Clients that hold connections without finishing a request, and event streams that never
// read: a page's request is still answered at once, and the slow ones are cut off.
TEST_F(ServeAttacks, TricklingClientsAndIdleStreamsStarveNoPage)
{
    ASSERT_TRUE(startService({"--allow-origin", "https://desk.example"}));
    const auto statusTakes = [this] {
        const auto asked = Clock::now();
        int status = 0;
        get("/v1/status", {{"Origin", "https://desk.example"}}, &status);
        EXPECT_EQ(status, 200);
        return Clock::now() - asked;
    };
    // A page starved by the trickling ones would wait for their deadline, 5 s after they
    // connected: a machine that takes a good part of that for a page alone (an emulated
    // one, heavily loaded) cannot tell the two apart.
    const auto alone = std::max({statusTakes(), statusTakes(), statusTakes()});
    if (alone > std::chrono::milliseconds(500))
        GTEST_SKIP() << "a page alone takes " << std::chrono::duration_cast<std::chrono::milliseconds>(alone).count()
                     << " ms here: too slow to tell a page answered at once from one starved until the deadline";
    std::vector<std::unique_ptr<RawConnection>> trickling, streams;
    for (int i = 0; i < 20; ++i) {
        streams.push_back(std::make_unique<RawConnection>(port));
        streams.back()->send("GET /v1/events HTTP/1.1\r\n" + hostLine() + "\r\n");
    }
    const std::string head = "GET /v1/status HTTP/1.1\r\n" + hostLine();
    for (int i = 0; i < 100; ++i)
        trickling.push_back(std::make_unique<RawConnection>(port));
    const auto opened = Clock::now();
    for (size_t at = 0; at < 3; ++at) { // a byte apiece, now and then
        for (auto& t : trickling)
            t->send(head.substr(at, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // At once: the leeway stretches on a slow machine, but stays well short of the
    // trickling ones' deadline, which a starved page would wait for.
    const std::chrono::milliseconds atOnce(std::min(zztest::slackMs(1000), 3000LL));
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(statusTakes(), atOnce);
    EXPECT_LT(peakResidentKb(service->pid()), 64 * 1024);
    // Whatever they send, the trickling ones are cut off at their deadline.
    for (auto& t : trickling)
        t->send(head.substr(3, 1));
    const auto cutOff = opened + std::chrono::seconds(10) + std::chrono::milliseconds(zztest::slackMs(1000));
    for (auto& t : trickling)
        EXPECT_TRUE(
            t->closedWithin(int(std::chrono::duration_cast<std::chrono::seconds>(cutOff - Clock::now()).count()) + 1));
    EXPECT_LT(Clock::now(), cutOff);
    // The streams stay: they are not requests still arriving.
    EXPECT_EQ(logLines("event stream closed"), 0u);
}

// More silent connections than the service holds at once: they cost little memory, and
// are dropped at their deadline, so that a page waits for that at most.
TEST_F(ServeAttacks, SilentConnectionsAreDroppedAndCostLittle)
{
    ASSERT_TRUE(startService());
    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 300; ++i)
        silent.push_back(std::make_unique<RawConnection>(port));
    const auto asked = Clock::now();
    int status = 0;
    get("/v1/status", {}, &status);
    EXPECT_EQ(status, 200);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(8));
    EXPECT_LT(peakResidentKb(service->pid()), 64 * 1024);
    EXPECT_TRUE(silent.front()->closedWithin(1));
}

// Every user of the machine reaches the loopback, and any program sets an allowed Origin:
// a process of another user gets nothing, not even with one, unless named by --allow-user.
TEST_F(ServeAttacks, ProcessesOfAnotherUserAreRefused)
{
    if (!canActAs(kNobody))
        GTEST_SKIP() << "this process cannot make one of another user (not root, or in a user namespace that maps "
                        "no other): the peer's user is looked up by test_serve_peers";
    ASSERT_TRUE(startService({"--allow-origin", "https://desk.example"}));
    insert("resident");
    const auto head = [this] {
        return "GET /v1/card HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nOrigin: https://desk.example\r\nConnection: close\r\n\r\n";
    };
    EXPECT_EQ(answerAs(kNobody, port, head()), "");
    EXPECT_EQ(logLines("refused a connection from a process of user 65534"), 1u);
    EXPECT_EQ(answerAs(0, port, head()), "HTTP/1.1 200 OK"); // its own user's

    service->signal(SIGTERM);
    ASSERT_EQ(service->finish().exitCode, 0);
    ASSERT_TRUE(startService({"--allow-origin", "https://desk.example", "--allow-user", "nobody"}));
    EXPECT_EQ(answerAs(kNobody, port, head()), "HTTP/1.1 200 OK");
    EXPECT_EQ(logLines("refused a connection"), 0u);
}

// A stream whose client stops reading is dropped once what it has not read grows, however
// much the client's own socket takes in on the loopback, so that it does not hold a place
// among the streams for ever.
TEST_F(ServeAttacks, AStreamWhoseClientStopsReadingIsDropped)
{
    ASSERT_TRUE(startService({"--poll-ms", "20"}));
    RawConnection deaf(port);
    deaf.send("GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (logLines("event stream closed") == 0 && Clock::now() < until) {
        insert("resident");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        removeCard();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(logLines("dropping an event stream whose client stopped reading"), 1u);
    int unread = 0;
    ioctl(deaf.fd, FIONREAD, &unread);
    EXPECT_LT(unread, 32 * 1024) << "dropped only once the kernel's buffers were full";
}

// The holder's name, number and address go to the page that asked and into no log, at any
// level; the log file is the user's alone; what a client sends cannot forge a log line.
TEST_F(ServeAttacks, NoLogHoldsCardDataOrLinesOfAClientsMaking)
{
    TempDir dir;
    const std::string file = (dir.path / "serve.log").string();
    const struct {
        const char* what;
        std::vector<std::string> options;
    } cases[] = {
        {"the most said on standard error", {"--log", "verbose"}},
        {"a log file at its own default level", {"--log-file", file}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--allow-origin", "https://desk.example"});
        ASSERT_TRUE(startService(options));
        insert("resident");
        int status = 0;
        const json card = get("/v1/card", {{"Origin", "https://desk.example"}}, &status);
        ASSERT_EQ(status, 200);
        EXPECT_EQ(rawStatus("GET /x%0D%0Aforged%1B[2J HTTP/1.1\r\n" + hostLine() + "Connection: close\r\n\r\n"), 404);
        service->signal(SIGTERM);
        const ToolResult r = service->finish();
        service.reset();
        ASSERT_EQ(r.exitCode, 0) << r.err;

        std::ifstream in(file);
        const std::string logged = r.err + std::string(std::istreambuf_iterator<char>(in), {});
        for (const char* field : {"name", "address", "idNumber", "issuingAuthority"})
            EXPECT_EQ(logged.find(card[field].get<std::string>()), std::string::npos) << field << " logged:\n"
                                                                                      << logged;
        EXPECT_EQ(logged.find("\nforged"), std::string::npos) << logged;
        EXPECT_EQ(logged.find('\x1b'), std::string::npos) << logged;
        EXPECT_NE(logged.find("/x\\x0d\\x0aforged\\x1b[2J 404"), std::string::npos) << logged;
    }
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Every answer, refusals too, is kept out of caches, other origins' frames and content
// sniffing; the demo page is shown only as a page of its own, never in another's frame,
// where a click on it would read the card for that page.
TEST_F(ServeAttacks, EveryAnswerIsHardenedAndTheDemoPageIsNoFrame)
{
    ASSERT_TRUE(startService({"--demo", "--allow-origin", "https://desk.example"}));
    const std::string allowed = "Origin: https://desk.example\r\n";
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"the status", "GET /v1/status HTTP/1.1\r\n" + hostLine() + allowed, 200},
        {"a preflight", "OPTIONS /v1/card HTTP/1.1\r\n" + hostLine() + allowed, 204},
        {"a foreign origin", "GET /v1/card HTTP/1.1\r\n" + hostLine() + "Origin: http://evil.example\r\n", 403},
        {"a foreign host", "GET /v1/card HTTP/1.1\r\nHost: evil.example\r\n", 403},
        {"no such path", "GET /nope HTTP/1.1\r\n" + hostLine(), 404},
        {"a wrong method", "PUT /v1/card HTTP/1.1\r\n" + hostLine() + "Content-Length: 0\r\n", 405},
        {"a chunked body", "POST /v1/voice/1 HTTP/1.1\r\n" + hostLine() + "Transfer-Encoding: chunked\r\n", 411},
        {"a long body", "POST /v1/voice/1 HTTP/1.1\r\n" + hostLine() + "Content-Length: 99999\r\n", 413},
        {"the client module", "GET /zuzarizez.js HTTP/1.1\r\n" + hostLine() + allowed, 200},
        {"the demo page", "GET /demo HTTP/1.1\r\n" + hostLine(), 200},
        {"the demo page opened in a tab",
         "GET /demo HTTP/1.1\r\n" + hostLine() + "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\n", 200},
        {"the demo page in a frame",
         "GET /demo HTTP/1.1\r\n" + hostLine() + "Sec-Fetch-Dest: iframe\r\nSec-Fetch-Mode: navigate\r\n", 403},
        {"the demo page fetched by a script",
         "GET /demo HTTP/1.1\r\n" + hostLine() + "Sec-Fetch-Dest: empty\r\nSec-Fetch-Mode: cors\r\n", 403},
        {"the demo page as an object", "GET /demo HTTP/1.1\r\n" + hostLine() + "Sec-Fetch-Dest: object\r\n", 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection conn(port);
        conn.send(c.request + "Connection: close\r\n\r\n");
        const std::string answer = conn.answer();
        const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
        EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << head;
        for (const char* header :
             {"Cache-Control: no-store\r\n", "X-Content-Type-Options: nosniff\r\n", "Vary: Origin\r\n",
              "Content-Security-Policy: frame-ancestors 'none'\r\n", "X-Frame-Options: DENY\r\n"})
            EXPECT_NE(head.find(header), std::string::npos) << header << " missing from\n" << head;
        EXPECT_EQ(c.status == 200 && std::string(c.what).find("demo") != std::string::npos,
                  answer.find("<html") != std::string::npos);
    }
}

// The headers that decide who is answered are taken as sent, once: a forger's second Host
// or Origin, an encoded one or an empty one gets nothing.
TEST_F(ServeAttacks, HostAndOriginCountOnlyAsSentAndOnce)
{
    ASSERT_TRUE(startService({"--allow-origin", "https://desk.example"}));
    const std::string allowed = "Origin: https://desk.example\r\n";
    const struct {
        const char* what;
        std::string headers;
        int status;
    } cases[] = {
        {"the allowed origin", hostLine() + allowed, 200},
        {"an empty origin", hostLine() + "Origin: \r\n", 403},
        {"an encoded origin", hostLine() + "Origin: https://desk%2Eexample\r\n", 403},
        {"the allowed origin twice", hostLine() + allowed + allowed, 400},
        {"a foreign origin first", hostLine() + "Origin: https://evil.example\r\n" + allowed, 400},
        {"a foreign origin after", hostLine() + allowed + "Origin: https://evil.example\r\n", 400},
        {"a second host", hostLine() + "Host: evil.example\r\n" + allowed, 400},
        {"a second host first", "Host: evil.example\r\n" + hostLine() + allowed, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rawStatus("GET /v1/status HTTP/1.1\r\n" + c.headers + "Connection: close\r\n\r\n"), c.status);
    }
}

// One service per port, on both loopback addresses or none: a second service, or another
// program holding either address first, keeps it from starting, with its own exit code.
TEST_F(ServeAttacks, APortTakenOnEitherLoopbackAddressStopsStartUp)
{
    ASSERT_TRUE(startService());
    const ToolResult second =
        runTool({ZZ_SDTCARD, "serve", "--port", pty.slavePath(), "--listen-port", std::to_string(port)});
    EXPECT_EQ(second.exitCode, 6) << second.err;
    EXPECT_NE(second.err.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << second.err;
    for (int i = 0; i < 4; ++i) { // the first one keeps every request
        int status = 0;
        get("/v1/status", {}, &status);
        EXPECT_EQ(status, 200);
    }

    // A squatter on [::1] alone.
    const int squatter = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    socklen_t size = sizeof a;
    ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(squatter, 1), 0);
    getsockname(squatter, reinterpret_cast<sockaddr*>(&a), &size);
    const std::string taken = std::to_string(ntohs(a.sin6_port));
    const ToolResult beside = runTool({ZZ_SDTCARD, "serve", "--port", pty.slavePath(), "--listen-port", taken});
    close(squatter);
    EXPECT_EQ(beside.exitCode, 6) << beside.err;
    EXPECT_NE(beside.err.find("cannot listen on [::1]:" + taken), std::string::npos) << beside.err;
}

} // namespace
