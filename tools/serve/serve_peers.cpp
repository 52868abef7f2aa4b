// SPDX-License-Identifier: Apache-2.0
#include "serve_peers.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace sdtcard {

namespace {

// The address and port of `a` into the diagnostics' form, network order kept.
bool endpoint(const sockaddr* a, __be16& port, __be32 (&address)[4])
{
    // An IPv4 address fills only the first of the four words; the other three must be zero, not
    // left over from the caller.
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

// Owns the netlink socket for one lookup, so that every return of peerOf closes it. Its descriptor
// is negative when the socket could not be made, which the caller has to check.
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

// An endpoint as the kernel's socket tables write it: the address's 32-bit words in hex as
// this machine holds them in memory, a colon and the port in hex; "" for another family.
std::string tableEndpoint(const sockaddr* a, bool mapped)
{
    unsigned char address[16] = {};
    size_t size = 0;
    uint16_t port = 0;
    if (a->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
        port = ntohs(v4->sin_port);
        size = mapped ? 16 : 4;
        if (mapped)
            address[10] = address[11] = 0xff;
        std::memcpy(address + size - 4, &v4->sin_addr, 4);
    } else if (a->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
        port = ntohs(v6->sin6_port);
        size = 16;
        std::memcpy(address, &v6->sin6_addr, 16);
    } else {
        return "";
    }
    // The longest text is 32 hex digits, a colon, 4 digits and the terminator: 38 bytes.
    char text[48];
    size_t at = 0;
    for (size_t word = 0; word < size; word += 4) {
        uint32_t value;
        std::memcpy(&value, address + word, 4);
        at += size_t(std::snprintf(text + at, sizeof text - at, "%08X", unsigned(value)));
    }
    std::snprintf(text + at, sizeof text - at, ":%04X", unsigned(port));
    return text;
}

constexpr unsigned kTimeWait = 0x06; // a closed connection's leftover, of no process

} // namespace

bool peerInTable(const std::string& table, const sockaddr* local, const sockaddr* remote, bool mapped, Peer& peer)
{
    // The peer's own socket: its local end is the connection's remote one.
    const std::string peerEnd = tableEndpoint(remote, mapped), ourEnd = tableEndpoint(local, mapped);
    if (peerEnd.empty() || ourEnd.empty())
        return false;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        // sl local rem st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        char from[48], to[48];
        // The widths in the format below leave room for the terminator in these buffers. Starred
        // fields are skipped and not counted, so a full row yields 5.
        unsigned state = 0, uid = 0;
        unsigned long unread = 0;
        if (std::sscanf(line.c_str(), " %*s %47s %47s %x %*x:%lx %*x:%*x %*x %u", from, to, &state, &unread, &uid) != 5)
            continue; // the heading
        // Both ends must match, as many connections can share the service's end. A leftover row is
        // passed over and the search goes on, so a live socket further down is still found.
        if (peerEnd == from && ourEnd == to && state != kTimeWait) {
            peer.uid = uid_t(uid);
            peer.unread = size_t(unread);
            return true;
        }
    }
    return false;
}

// The slower way, for when the kernel cannot be asked over netlink: reads a whole table as text
// and searches it. A client may reach an IPv4 address through an IPv6 socket, which is listed in
// tcp6 under its mapped address, so an IPv4 connection is looked for in both.
bool peerInTables(const sockaddr* local, const sockaddr* remote, Peer& peer)
{
    const auto table = [](const char* path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    if (local->sa_family == AF_INET6)
        return peerInTable(table("/proc/net/tcp6"), local, remote, false, peer);
    return peerInTable(table("/proc/net/tcp"), local, remote, false, peer) ||
           peerInTable(table("/proc/net/tcp6"), local, remote, true, peer);
}

// Asks the kernel for the one socket whose source is `remote` and whose destination is `local`.
// The tables are read only when the question could not be sent; an answer that there is no such
// socket is final. `peer` is written only on success.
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
    // All state bits set: no state is left out by the request.
    r.idiag_states = ~0u;
    // The peer's own socket: its source is the connection's remote end.
    if (local->sa_family != remote->sa_family || !endpoint(remote, r.id.idiag_sport, r.id.idiag_src) ||
        !endpoint(local, r.id.idiag_dport, r.id.idiag_dst))
        return false;
    // No cookie is known for a socket of another process, so addresses and ports alone must
    // identify it.
    r.id.idiag_cookie[0] = r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const DiagSocket diag;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (diag.fd() < 0 ||
        sendto(diag.fd(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return peerInTables(local, remote, peer);
    // Aligned because the buffer is read in place as a netlink header.
    alignas(nlmsghdr) char answer[1024];
    const ssize_t n = recv(diag.fd(), answer, sizeof answer, 0);
    if (n <= 0)
        return false;
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
    // The length is checked before the payload is read, so a short answer is never taken for a
    // full inet_diag_msg.
    if (!NLMSG_OK(h, size_t(n)) || h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return false; // NLMSG_ERROR: no such socket
    const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    peer.uid = m->idiag_uid;
    // Bytes that have reached the client's socket and that it has not read; streamRead adds them
    // to the service's own unsent bytes to judge the backlog.
    peer.unread = m->idiag_rqueue;
    return true;
}

// Takes both ends from a connected socket. Without a peer, as on a listening socket, getpeername
// fails and the result is false.
bool peerOf(int fd, Peer& peer)
{
    sockaddr_storage local{}, remote{};
    socklen_t localSize = sizeof local, remoteSize = sizeof remote;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
           getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) == 0 &&
           peerOf(reinterpret_cast<sockaddr*>(&local), reinterpret_cast<sockaddr*>(&remote), peer);
}

// A name is tried before a number, so an account whose name is all digits wins over the uid of
// that value. `uid` is left alone on false.
bool userId(const std::string& user, uid_t& uid)
{
    if (user.empty())
        return false;
    // Holds the strings that `entry` points to, so it must outlive the use of `found`.
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        uid = found->pw_uid;
        return true;
    }
    // At most 9 digits, so the largest value is 999999999: std::stoul cannot throw and the cast to
    // a 32-bit uid loses nothing. A sign, a space or a longer number is refused. A number needs no
    // account to be accepted.
    if (user.find_first_not_of("0123456789") != std::string::npos || user.size() > 9)
        return false;
    uid = uid_t(std::stoul(user));
    return true;
}

} // namespace sdtcard
