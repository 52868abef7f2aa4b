// SPDX-License-Identifier: Apache-2.0
// Runs a program as a child process with its standard output and error captured: for
// tests of the command-line tools as a user runs them.
#pragma once

#include "timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

struct ToolResult {
    int exitCode = -1; // -1: killed by a signal
    std::string out, err;
};

// A running child: read its output as it comes, signal it, wait for it. It leads a process
// group of its own, so that what it starts (a browser's helpers) goes with it.
class ToolProcess {
public:
    // env: extra "NAME=value" entries on top of this process's environment, whose language
    // settings are left out: the program speaks English unless env names a language.
    ToolProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
    {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        posix_spawn_file_actions_addclose(&fa, err[0]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> envStore(env);
        // An entry given replaces the inherited one of its name: with both, the loader would
        // take the later (LD_LIBRARY_PATH, say).
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = name == "LANGUAGE=" || name == "LC_ALL=" || name == "LC_MESSAGES=" || name == "LANG=";
            for (const std::string& given : env)
                replaced = replaced || given.compare(0, name.size(), name) == 0;
            if (!replaced)
                envStore.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        const int rc = posix_spawn(&pid_, args[0], &fa, &attr, args.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (rc != 0)
            throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    ~ToolProcess()
    {
        if (pid_ > 0) {
            killAll();
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Collects output until standard output holds `lines` lines or timeoutMs (stretched on a
    // slow machine) passes.
    const std::string& waitForLines(size_t lines, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(zztest::slackMs(timeoutMs));
        while (countLines(result_.out) < lines && std::chrono::steady_clock::now() < end)
            pump(10);
        return result_.out;
    }
    // Collects output until standard error holds `text` `times` times or timeoutMs (stretched)
    // passes; whether it does.
    bool waitForError(const std::string& text, size_t times, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(zztest::slackMs(timeoutMs));
        while (occurrences(result_.err, text) < times && std::chrono::steady_clock::now() < end)
            pump(10);
        return occurrences(result_.err, text) >= times;
    }
    // Collects output for ms milliseconds.
    void collectFor(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
            pump(10);
    }
    void signal(int sig) { kill(pid_, sig); }
    pid_t pid() const { return pid_; }
    // What the program has said on standard error so far.
    const std::string& err() const { return result_.err; }

    // Waits for the child to end (killing it after timeoutMs, stretched on a slow machine)
    // and returns all it said. What it left running in its group is ended too: such a
    // helper may hold its output open long after it ended.
    ToolResult finish(int timeoutMs = 20000)
    {
        timeoutMs = static_cast<int>(zztest::slackMs(timeoutMs));
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < end) {
            if (pump(50) < 0)
                usleep(1000); // its output closed, its end not yet reported
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
        }
        if (!ended) {
            ADD_FAILURE() << "the program did not end within " << timeoutMs << " ms";
            killAll();
            waitpid(pid_, &status, 0);
        }
        kill(-pid_, SIGKILL);
        while (pump(0) > 0) { // what it wrote before it ended
        }
        pid_ = -1;
        result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result_;
    }

    static size_t countLines(const std::string& s)
    {
        size_t n = 0;
        for (char c : s)
            n += c == '\n';
        return n;
    }
    static size_t occurrences(const std::string& s, const std::string& text)
    {
        size_t n = 0;
        for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + text.size()))
            ++n;
        return n;
    }

private:
    // Its group, and the child itself: one stuck before it made its group (a fork under an
    // emulator such as qemu-user can hang there) is in none, and would be waited for forever.
    void killAll()
    {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
    }

    // Reads what is there within ms: how many bytes, -1 once both pipes are closed.
    long pump(int ms)
    {
        pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (outOpen_ + errOpen_ == 0)
            return -1;
        if (poll(p, 2, ms) <= 0)
            return 0;
        char buf[65536];
        long got = 0;
        for (int i = 0; i < 2; ++i) {
            bool& open = i == 0 ? outOpen_ : errOpen_;
            if (!open || (p[i].revents & (POLLIN | POLLHUP)) == 0)
                continue;
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n <= 0) {
                open = false;
            } else {
                (i == 0 ? result_.out : result_.err).append(buf, size_t(n));
                got += n;
            }
        }
        return got;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool outOpen_ = true, errOpen_ = true;
    ToolResult result_;
};

inline ToolResult runTool(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
{
    ToolProcess p(argv, env);
    return p.finish();
}
