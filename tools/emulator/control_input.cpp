// SPDX-License-Identifier: Apache-2.0
#include "control_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zzemu {

// Feeds command lines from standard input and from Unix socket clients to one ReaderControl, all
// on the thread that calls serve(). listen() sets up the socket that serve() polls, so it has to
// come first if clients are wanted; without it listener_ stays -1 and that slot is idle. serve()
// gathers each source's bytes in a separate buffer, and runLines() takes the complete lines out,
// runs them and sends the answers. The destructor removes the socket file only if listen()
// succeeded.
ControlInput::~ControlInput()
{
    for (const Client& c : clients_)
        close(c.fd);
    if (listener_ >= 0) {
        close(listener_);
        unlink(socketPath_.c_str());
    }
}

bool ControlInput::listen(const std::string& path, std::string& error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "control socket path empty or too long: " + path;
        return false;
    }
    // The size check above leaves room for the terminating zero, which size() + 1 copies along.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        // errno is read here, before close() can overwrite it.
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    listener_ = fd;
    socketPath_ = path;
    return true;
}

void ControlInput::runLines(ReaderControl& control, std::string& pending, int replyFd, const std::string& name)
{
    // Text after the last newline stays in pending until a later read completes it: "a\nb" runs
    // "a" and keeps "b".
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        std::string said;
        const bool ok = control.run(line, said);
        std::fprintf(stderr, "%s: %s%s\n", name.c_str(), ok ? "" : "refused: ", said.c_str());
        std::fflush(stderr);
        if (replyFd >= 0) {
            const std::string reply = (ok ? "ok " : "error ") + said + "\n";
            (void)!send(replyFd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }
}

void ControlInput::serve(ReaderControl& control, bool readStdin, bool endWithStdin,
                         const std::function<bool()>& stopped, const std::string& name)
{
    std::string stdinPending;
    while (!stopped()) {
        std::vector<pollfd> fds;
        // poll ignores a negative descriptor and reports no events for it, so slots 0 and 1 exist
        // even when unused and client i is found at i + 2.
        fds.push_back({readStdin ? STDIN_FILENO : -1, POLLIN, 0});
        fds.push_back({listener_, POLLIN, 0});
        for (const Client& c : clients_)
            fds.push_back({c.fd, POLLIN, 0});
        // Signals end poll early; the timeout only bounds a stop that lands just before it.
        if (poll(fds.data(), fds.size(), 500) <= 0)
            continue;
        char buf[512];
        // Tests for any event, because a closed pipe may report only a hang-up; the read then
        // returns 0.
        if (fds[0].revents != 0) {
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                stdinPending.append(buf, size_t(n));
                runLines(control, stdinPending, -1, name);
            } else if (n == 0 || errno != EINTR) {
                if (endWithStdin)
                    return;
                readStdin = false;
            }
        }
        // A client accepted here has no entry in fds yet; the loop below runs over fds, so it is
        // first polled in the next round.
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                clients_.push_back({fd, ""});
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            Client& c = clients_[i - 2];
            const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.pending.append(buf, size_t(n));
                runLines(control, c.pending, c.fd, name);
            } else if (n == 0 || errno != EINTR) {
                close(c.fd);
                // Only marked here: erasing inside the loop would shift the later clients away
                // from their fds slots.
                c.fd = -1;
            }
        }
        clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.fd < 0; }),
                       clients_.end());
    }
}

} // namespace zzemu
