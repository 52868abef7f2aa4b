// SPDX-License-Identifier: Apache-2.0
// `sdtcard serve` as a user starts it, against a virtual reader on a pty, on a free port
// it picks itself; and an HTTP client for it.
#pragma once

#include "card_model.h"
#include "emulator_options.h"
#include "pty_server.h"
#include "sample_cards.h"
#include "timing.h"
#include "tools/tool_process.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// A raw connection, for requests no well-behaved client sends.
struct RawConnection {
    explicit RawConnection(int port)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawConnection() { close(fd); }
    void send(const std::string& s) { (void)::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
    // Everything the service sends until it closes the connection or is silent for `seconds`.
    std::string answer(int seconds = 10)
    {
        timeval tv{seconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
            text.append(buf, size_t(n));
        return text;
    }
    // True once the service has closed the connection, within `seconds`.
    bool closedWithin(int seconds)
    {
        timeval tv{seconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[4096];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
        }
        return n == 0 || (n < 0 && errno == ECONNRESET); // a reset: it closed with bytes unread
    }
    int fd;
    bool connected;
};

class ServeFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.start()); }
    void TearDown() override
    {
        if (service) {
            service->signal(SIGTERM);
            const ToolResult r = service->finish();
            EXPECT_EQ(r.exitCode, 0) << r.err;
        }
        pty.stop();
    }

    // Starts the service with the arguments after `serve --port PTY --listen-port 0`;
    // false when it did not say where it listens.
    bool startService(std::vector<std::string> extra = {}, const std::vector<std::string>& env = {})
    {
        std::vector<std::string> a{ZZ_SDTCARD, "serve", "--port", pty.slavePath(), "--listen-port", "0"};
        a.insert(a.end(), extra.begin(), extra.end());
        return startCommand(a, env);
    }
    // The same with the whole command line given.
    bool startCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
    {
        service = std::make_unique<ToolProcess>(argv, env);
        const std::string& out = service->waitForLines(1, 20000);
        const std::string prefix = "http://127.0.0.1:";
        if (out.rfind(prefix, 0) != 0)
            return false;
        port = std::stoi(out.substr(prefix.size()));
        return true;
    }

    httplib::Client client() const
    {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(std::chrono::milliseconds(zztest::slackMs(20000)));
        return c;
    }
    nlohmann::json get(const std::string& path, const httplib::Headers& headers = {}, int* status = nullptr) const
    {
        httplib::Client c = client();
        auto res = c.Get(path.c_str(), headers);
        if (!res) {
            ADD_FAILURE() << "no answer to GET " << path;
            return nullptr;
        }
        if (status != nullptr)
            *status = res->status;
        return nlohmann::json::parse(res->body);
    }

    void insert(const std::string& sample)
    {
        zzemu::CardModel card;
        std::string error;
        ASSERT_TRUE(zzemu::parseCard(zzemu::sampleCardText(sample), ".", card, error)) << error;
        emulator.update([&](zzemu::VirtualReader& r, zzemu::FaultPlan&) { r.card.insert(card); });
    }
    void removeCard()
    {
        emulator.update([](zzemu::VirtualReader& r, zzemu::FaultPlan&) { r.card.remove(); });
    }
    // True while the service runs.
    bool running() const
    {
        siginfo_t info{};
        return service && waitid(P_PID, id_t(service->pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    // Lines of the service's log so far that hold `words`.
    size_t logLines(const std::string& words)
    {
        service->collectFor(50);
        size_t n = 0;
        for (size_t at = service->err().find(words); at != std::string::npos; at = service->err().find(words, at + 1))
            ++n;
        return n;
    }

    zzemu::Emulator emulator;
    zzemu::PtyServer pty{emulator};
    std::unique_ptr<ToolProcess> service;
    int port = 0;
};
