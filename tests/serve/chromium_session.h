// SPDX-License-Identifier: Apache-2.0
// Headless Chromium driven over its DevTools pipe: a test opens a page and waits for what
// the page shows, however long a loaded machine takes, rather than for a fixed time. A page
// with an event stream open never settles, so a dump at the end of a time budget would not
// come for it.
#pragma once

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class ChromiumSession {
public:
    using Clock = std::chrono::steady_clock;

    // Starts `chromium` headless with `flags` (its profile among them); its own output is
    // dropped, it is chatty.
    ChromiumSession(const std::string& chromium, std::vector<std::string> flags)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        flags.insert(flags.begin(), {chromium, "--headless", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
                                     "--no-first-run"});
        flags.push_back("about:blank");
        std::vector<char*> argv;
        for (std::string& f : flags)
            argv.push_back(f.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // The browser reads commands from fd 3 and writes its answers to fd 4.
            const int null = ::open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            // Above 4 first: a pipe end that is 3 or 4 already would be overwritten, or
            // keep its close-on-exec.
            dup2(fcntl(in[0], F_DUPFD, 10), 3);
            dup2(fcntl(out[1], F_DUPFD, 10), 4);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toBrowser_ = in[1];
        fromBrowser_ = out[0];
    }
    ~ChromiumSession()
    {
        if (pid_ <= 0)
            return;
        if (toBrowser_ >= 0)
            send({{"id", nextId_++}, {"method", "Browser.close"}});
        close(toBrowser_);
        close(fromBrowser_);
        // A browser that does not go in a while is ended: a test leaves no process behind.
        const auto end = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ChromiumSession(const ChromiumSession&) = delete;
    ChromiumSession& operator=(const ChromiumSession&) = delete;

    // Opens `url` in a tab of its own; false with `error` when the browser did not.
    bool open(const std::string& url, std::string& error)
    {
        const nlohmann::json target = command("Target.createTarget", {{"url", url}}, false);
        if (!target.contains("targetId")) {
            error = "no tab for " + url + ": " + target.dump();
            return false;
        }
        const nlohmann::json attached =
            command("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, false);
        if (!attached.contains("sessionId")) {
            error = "not attached to the tab: " + attached.dump();
            return false;
        }
        session_ = attached["sessionId"];
        return true;
    }

    // The value of `expression` in the page (awaited when it is a promise), null when it
    // threw or the browser did not answer.
    nlohmann::json evaluate(const std::string& expression)
    {
        const nlohmann::json r = command(
            "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, true);
        if (r.contains("exceptionDetails") || !r.contains("result"))
            return nullptr;
        return r["result"].value("value", nlohmann::json());
    }

    // Waits up to `seconds` for `expression` to be true in the page.
    bool waitFor(const std::string& expression, int seconds = 30)
    {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            if (evaluate("Boolean(" + expression + ")") == true)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string dom()
    {
        const nlohmann::json html = evaluate("document.documentElement.outerHTML");
        return html.is_string() ? html.get<std::string>() : "";
    }

    // The page as the browser shows it, a PNG file's bytes ("" when it gave none).
    std::string screenshot()
    {
        const nlohmann::json shot = command("Page.captureScreenshot", {{"format", "png"}}, true);
        return shot.contains("data") ? fromBase64(shot["data"].get<std::string>()) : "";
    }

private:
    static std::string fromBase64(const std::string& text)
    {
        static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string bytes;
        unsigned bits = 0;
        int count = 0;
        for (const char c : text) {
            const size_t v = alphabet.find(c);
            if (v == std::string::npos)
                continue; // padding
            bits = (bits << 6) | unsigned(v);
            count += 6;
            if (count >= 8) {
                count -= 8;
                bytes.push_back(char((bits >> count) & 0xff));
            }
        }
        return bytes;
    }

    bool send(const nlohmann::json& message)
    {
        const std::string text = message.dump() + '\0';
        for (size_t sent = 0; sent < text.size();) {
            const ssize_t n = write(toBrowser_, text.data() + sent, text.size() - sent);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }

    // The result of one command, the browser's events between skipped; {} after 30 s
    // without its answer.
    nlohmann::json command(const std::string& method, const nlohmann::json& params, bool inPage)
    {
        const int id = nextId_++;
        nlohmann::json message{{"id", id}, {"method", method}, {"params", params}};
        if (inPage)
            message["sessionId"] = session_;
        if (pid_ <= 0 || !send(message))
            return nlohmann::json::object();
        const auto end = Clock::now() + std::chrono::seconds(30);
        for (;;) {
            for (size_t nul; (nul = buffer_.find('\0')) != std::string::npos;) {
                const nlohmann::json answer = nlohmann::json::parse(buffer_.substr(0, nul), nullptr, false);
                buffer_.erase(0, nul + 1);
                if (answer.is_object() && answer.value("id", -1) == id)
                    return answer.contains("result") ? answer["result"] : answer;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{fromBrowser_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, int(left)) <= 0)
                return nlohmann::json::object();
            char chunk[65536];
            const ssize_t n = read(fromBrowser_, chunk, sizeof chunk);
            if (n <= 0)
                return nlohmann::json::object();
            buffer_.append(chunk, size_t(n));
        }
    }

    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    std::string buffer_;
    std::string session_;
    int nextId_ = 1;
};
