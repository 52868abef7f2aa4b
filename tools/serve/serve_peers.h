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

// The uid of a user named by name or number; false when there is no such user.
bool userId(const std::string& user, uid_t& uid);

} // namespace sdtcard
