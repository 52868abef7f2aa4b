// SPDX-License-Identifier: Apache-2.0
#include "serve_peers.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace sdtcard {

namespace {

// The address and port of `a` into the diagnostics' form, network order kept.
bool endpoint(const sockaddr* a, __be16& port, __be32 (&address)[4])
{
    std::memset(address, 0, sizeof address);
    if (a->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
        port = v4->sin_port;
        std::memcpy(address, &v4->sin_addr, sizeof v4->sin_addr);
        return true;
    }
    if (a->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
        port = v6->sin6_port;
        std::memcpy(address, &v6->sin6_addr, sizeof v6->sin6_addr);
        return true;
    }
    return false;
}

class DiagSocket {
public:
    DiagSocket() : fd_(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~DiagSocket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

bool peerOf(const sockaddr* local, const sockaddr* remote, Peer& peer)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST; // one socket, looked up exactly
    inet_diag_req_v2& r = message.request;
    r.sdiag_family = uint8_t(remote->sa_family);
    r.sdiag_protocol = IPPROTO_TCP;
    r.idiag_states = ~0u;
    // The peer's own socket: its source is the connection's remote end.
    if (local->sa_family != remote->sa_family || !endpoint(remote, r.id.idiag_sport, r.id.idiag_src) ||
        !endpoint(local, r.id.idiag_dport, r.id.idiag_dst))
        return false;
    r.id.idiag_cookie[0] = r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const DiagSocket diag;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (diag.fd() < 0 ||
        sendto(diag.fd(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    alignas(nlmsghdr) char answer[1024];
    const ssize_t n = recv(diag.fd(), answer, sizeof answer, 0);
    if (n <= 0)
        return false;
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
    if (!NLMSG_OK(h, size_t(n)) || h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return false; // NLMSG_ERROR: no such socket
    const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    peer.uid = m->idiag_uid;
    peer.unread = m->idiag_rqueue;
    return true;
}

bool peerOf(int fd, Peer& peer)
{
    sockaddr_storage local{}, remote{};
    socklen_t localSize = sizeof local, remoteSize = sizeof remote;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
           getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) == 0 &&
           peerOf(reinterpret_cast<sockaddr*>(&local), reinterpret_cast<sockaddr*>(&remote), peer);
}

bool userId(const std::string& user, uid_t& uid)
{
    if (user.empty())
        return false;
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        uid = found->pw_uid;
        return true;
    }
    if (user.find_first_not_of("0123456789") != std::string::npos || user.size() > 9)
        return false;
    uid = uid_t(std::stoul(user));
    return true;
}

} // namespace sdtcard
