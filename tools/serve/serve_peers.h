// SPDX-License-Identifier: Apache-2.0
// Who is at the other end of a loopback connection. The kernel keeps, for every TCP socket,
// the user that owns it and how much it has received but not read; its socket diagnostics
// hand both out for the connection's addresses and ports. Every user of the machine can
// reach the loopback, so that owner is the only thing that tells them apart.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace sdtcard {

struct Peer {
    uid_t uid = 0;
    size_t unread = 0; // bytes the peer's socket holds that its process has not read
};

// The peer of the connection from `remote` to `local` (both on this machine, of the same
// family); false when the kernel knows no such socket (it is already gone).
bool peerOf(const sockaddr* local, const sockaddr* remote, Peer& peer);
// The same for the connected socket `fd`.
bool peerOf(int fd, Peer& peer);

// The kernel's tables of TCP sockets (/proc/net/tcp, /proc/net/tcp6) hold the same owner and
// queue: peerOf reads them where the diagnostics cannot be asked (a kernel built without
// them, a user-mode emulator that passes no such socket through).
bool peerInTables(const sockaddr* local, const sockaddr* remote, Peer& peer);
// The peer in the text of one such table: `mapped` for the IPv6 table when the connection is
// IPv4, whose peer may be an IPv6 socket with v4-mapped addresses.
bool peerInTable(const std::string& table, const sockaddr* local, const sockaddr* remote, bool mapped, Peer& peer);

// The uid of a user named by name or number; false when there is no such user.
bool userId(const std::string& user, uid_t& uid);

} // namespace sdtcard
