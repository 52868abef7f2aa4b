// SPDX-License-Identifier: Apache-2.0
// Who is at the other end of a loopback connection, from the kernel's socket tables: the text
// of a table as the kernel writes it, and real connections of this process.
#include "serve_peers.h"
#include "timing.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using sdtcard::Peer;

// Builds an IPv4 address from dotted text and a port in host order. The storage starts zeroed, so
// the padding of the smaller sockaddr_in never holds stray bytes.
sockaddr_storage v4(const char* address, uint16_t port)
{
    sockaddr_storage s{};
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    inet_pton(AF_INET, address, &a->sin_addr);
    return s;
}

sockaddr_storage v6(const char* address, uint16_t port)
{
    sockaddr_storage s{};
    auto* a = reinterpret_cast<sockaddr_in6*>(&s);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    inet_pton(AF_INET6, address, &a->sin6_addr);
    return s;
}

const sockaddr* raw(const sockaddr_storage& s)
{
    return reinterpret_cast<const sockaddr*>(&s);
}

// Copies out the first byte of a 32-bit 1: it reads 01 on a little-endian machine and 00 on a
// big-endian one. The kernel prints addresses as 32-bit words in host order, so the fixed texts
// below hold on the former only.
bool littleEndian()
{
    const uint32_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Tables as a little-endian kernel writes them, for a service on port 8000 (1F40) with a
// client on port 45000 (AFC8); the service's own socket (uid 0) is listed before its peer's.
const char* const kHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
const char* const kListener = "   0: 0100007F:1F40 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0       "
                              " 0 9100 1 0 100 0 0 10 0\n";
// The connection seen from the service: local port 8000, remote port 45000. A lookup that forgot
// to swap the two ends would stop at this row and answer uid 0.
const char* const kServiceSide = "   1: 0100007F:1F40 0100007F:AFC8 01 00000000:00000000 00:00000000 00000000     0    "
                                 "    0 9101 1 0 20 4 30 10 -1\n";
// The row a lookup has to find: the client's port is local and the service's is remote. Its owner
// is uid 1000, and the second half of the queue pair, 000001F4, gives 500 unread bytes.
const char* const kPeerSide = "   2: 0100007F:AFC8 0100007F:1F40 01 00000000:000001F4 00:00000000 00000000  1000       "
                              " 0 9102 1 0 20 4 30 10 -1\n";
// State 06 is TIME_WAIT: the same addresses and ports as the peer's row, but no process owns it
// any more and its uid reads 0. Taking it for the peer would report the wrong user.
const char* const kPeerTimeWait =
    "   3: 0100007F:AFC8 0100007F:1F40 06 00000000:00000000 03:00000F2E 00000000     0        0 0 3 0\n";
// An IPv6 address is printed as four words, each in host order, so the final 1 of ::1 shows as
// 01000000. The receive queue 2A is 42 bytes.
const char* const kPeerSix = "   0: 00000000000000000000000001000000:AFC8 00000000000000000000000001000000:1F40 01 "
                             "00000000:0000002A 00:00000000 00000000  1001        0 9200 1 0 20 4 30 10 -1\n";
const char* const kPeerMapped = "   0: 0000000000000000FFFF00000100007F:AFC8 0000000000000000FFFF00000100007F:1F40 01 "
                                "00000000:00000007 00:00000000 00000000  1002        0 9300 1 0 20 4 30 10 -1\n";

// Feeds fixed table texts to peerInTable(), so that states, row order and address forms can be
// tested that live connections would not produce on demand.
TEST(ServePeers, TheTableGivesThePeersOwnSocketNotTheServicesNorALeftover)
{
    if (!littleEndian())
        GTEST_SKIP() << "the tables below are a little-endian kernel's";
    const sockaddr_storage service4 = v4("127.0.0.1", 8000), client4 = v4("127.0.0.1", 45000);
    const sockaddr_storage service6 = v6("::1", 8000), client6 = v6("::1", 45000);
    // A std::string, because the rows are plain character pointers and could not be joined with +
    // otherwise.
    const std::string heading = kHeading;
    struct Case {
        const char* what;
        std::string table;
        // Both ends as the service sees them: local is its own address, remote the client's. The
        // row sought has them the other way round.
        const sockaddr_storage *local, *remote;
        // True asks for the IPv4 addresses in their mapped IPv6 form. The last two cases search
        // the same table and differ in this flag alone.
        bool mapped;
        bool found;
        uid_t uid;
        size_t unread;
    };
    // clang-format off
    const Case cases[] = {
        {"IPv4, both sockets listed",       heading + kListener + kServiceSide + kPeerSide, &service4, &client4, false, true, 1000, 500},
        {"a leftover of the same ports",    heading + kPeerTimeWait + kPeerSide,             &service4, &client4, false, true, 1000, 500},
        {"only a leftover",                 heading + kServiceSide + kPeerTimeWait,          &service4, &client4, false, false, 0, 0},
        {"another client port",             heading + kServiceSide + kPeerSide,              &service4, &service4, false, false, 0, 0},
        {"the heading alone",               heading,                                         &service4, &client4, false, false, 0, 0},
        {"IPv6",                            heading + kPeerSix,                              &service6, &client6, false, true, 1001, 42},
        {"IPv6 table, the IPv4 peer's",     heading + kPeerSix,                              &service4, &client4, true, false, 0, 0},
        {"an IPv6 socket on IPv4, mapped",  heading + kPeerMapped,                           &service4, &client4, true, true, 1002, 7},
        {"the mapped one, unmapped",        heading + kPeerMapped,                           &service4, &client4, false, false, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer;
        // 4242 is in no row and no expected result, so any write to the answer on a failed lookup
        // shows up below.
        peer.uid = 4242;
        peer.unread = 4242;
        ASSERT_EQ(sdtcard::peerInTable(c.table, raw(*c.local), raw(*c.remote), c.mapped, peer), c.found);
        EXPECT_EQ(peer.uid, c.found ? c.uid : 4242u) << "a peer not found leaves the answer as it was";
        EXPECT_EQ(peer.unread, c.found ? c.unread : 4242u);
    }
}

// A connection of this process's own, to a loopback listener.
struct Connection {
    // Opens listener, client and accepted socket in turn, all on one thread. A step that fails
    // returns early and leaves `ready` false, so a test must check that flag before it uses the
    // addresses; the destructor closes whatever was opened.
    Connection(int listenFamily, int clientFamily)
    {
        const bool six = listenFamily == AF_INET6;
        // Port 0 lets the kernel choose a free port, so tests running side by side do not collide.
        // The getsockname() below overwrites `at` with the port chosen.
        sockaddr_storage at = six ? v6("::1", 0) : v4("127.0.0.1", 0);
        socklen_t size = six ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        listener = socket(listenFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // `bound` is still false here, which tells a test that the address family is not
        // available, as opposed to a connection that went wrong later.
        if (listener < 0 || bind(listener, raw(at), size) != 0)
            return;
        bound = true;
        // The listen queue is what makes a single thread enough: the kernel completes the
        // handshake on its own, so the blocking connect() returns before accept4() is called.
        if (listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return;
        sockaddr_storage to = at;
        socklen_t toSize = size;
        if (clientFamily != listenFamily) { // an IPv6 socket reaching the IPv4 listener
            // The listener is IPv4 in this branch, so `at` holds a sockaddr_in. Its port is turned
            // back to host order because v6() converts it again.
            to = v6("::ffff:127.0.0.1", ntohs(reinterpret_cast<sockaddr_in*>(&at)->sin_port));
            toSize = sizeof(sockaddr_in6);
        }
        client = socket(clientFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // With an IPv4 listener and an IPv6 client, the bind succeeds even where IPv6 is missing.
        // Clearing `bound` makes the test skip that case as well.
        if (client < 0)
            bound = false;
        if (client < 0 || connect(client, raw(to), toSize) != 0)
            return;
        accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        socklen_t localSize = sizeof local, remoteSize = sizeof remote;
        // Both addresses are taken from the accepted socket, so they are the ends as the service
        // sees them, the order that the lookups expect.
        ready = accepted >= 0 && getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
                getpeername(accepted, reinterpret_cast<sockaddr*>(&remote), &remoteSize) == 0;
    }
    // Descriptors still at -1 were never opened and are skipped. A test that closes one itself
    // must set it back to -1.
    ~Connection()
    {
        for (int fd : {accepted, client, listener})
            if (fd >= 0)
                close(fd);
    }
    // Sends `n` bytes the client does not read; true once they are in its socket.
    bool leaveUnread(size_t n)
    {
        const std::string bytes(n, 'x');
        // MSG_NOSIGNAL turns a connection already closed into a failed send; without it SIGPIPE
        // would end the whole test program.
        if (send(accepted, bytes.data(), n, MSG_NOSIGNAL) != ssize_t(n))
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(zztest::slackMs(2000));
        int queued = 0;
        // send() returns once the bytes are in the sending socket's buffer, which does not prove
        // that they have arrived. FIONREAD asks the client's socket how many are waiting, every
        // millisecond until all are there or time is up.
        while ((ioctl(client, FIONREAD, &queued) != 0 || size_t(queued) < n) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return size_t(queued) == n;
    }
    int listener = -1, client = -1, accepted = -1;
    // Meaningful only once `ready` is true; both stay zeroed if a step failed before.
    sockaddr_storage local{}, remote{};
    bool bound = false; // false: this machine has no such socket on its loopback
    bool ready = false;
};

// Both ends belong to this process, so the right answer is known in advance: its own effective uid
// and the 300 bytes left unread.
TEST(ServePeers, TheTablesAndTheDiagnosticsKnowThisProcessAsThePeerOfItsOwnConnection)
{
    struct Case {
        const char* what;
        int listenFamily, clientFamily;
    };
    // In the third case the service's socket is IPv4, but the kernel lists the client's in the
    // IPv6 table under mapped addresses. A search of the IPv4 table alone would miss it.
    const Case cases[] = {
        {"IPv4", AF_INET, AF_INET},
        {"IPv6", AF_INET6, AF_INET6},
        {"an IPv6 socket to the IPv4 listener", AF_INET, AF_INET6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connection connection(c.listenFamily, c.clientFamily);
        // Only cases that involve IPv6 may be skipped. If plain IPv4 cannot bind, the test goes on
        // and fails at the next check.
        if (!connection.bound && (c.listenFamily == AF_INET6 || c.clientFamily == AF_INET6))
            continue; // no IPv6 on this machine's loopback
        ASSERT_TRUE(connection.ready) << std::strerror(errno);
        // Nothing reads these bytes, so both lookups below must see the same count.
        ASSERT_TRUE(connection.leaveUnread(300));
        Peer fromTables, fromSocket;
        ASSERT_TRUE(sdtcard::peerInTables(raw(connection.local), raw(connection.remote), fromTables));
        EXPECT_EQ(fromTables.uid, geteuid());
        EXPECT_EQ(fromTables.unread, 300u);
        // The diagnostics where the kernel answers them, the tables where not: the same peer.
        ASSERT_TRUE(sdtcard::peerOf(connection.accepted, fromSocket));
        EXPECT_EQ(fromSocket.uid, geteuid());
        EXPECT_EQ(fromSocket.unread, 300u);
    }
}

// The addresses recorded at construction serve for the lookups, and the accepted descriptor stays
// open throughout.
TEST(ServePeers, APeerThatIsGoneIsNotFoundWhileTheServicesSocketRemains)
{
    Connection connection(AF_INET, AF_INET);
    ASSERT_TRUE(connection.ready);
    // Closed with a reset: its socket goes at once, no leftover of it stays.
    const linger reset{1, 0};
    // Lingering for zero seconds makes close() abort the connection. After an ordinary close the
    // client's row would remain in the table, since the service has not closed its own end.
    ASSERT_EQ(setsockopt(connection.client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    close(connection.client);
    // Keeps the destructor from closing the number a second time, when it might already belong to
    // another file.
    connection.client = -1;
    Peer peer;
    peer.uid = 4242;
    EXPECT_FALSE(sdtcard::peerInTables(raw(connection.local), raw(connection.remote), peer));
    // The overload that takes addresses must agree with the tables, and neither call may touch the
    // answer.
    EXPECT_FALSE(sdtcard::peerOf(raw(connection.local), raw(connection.remote), peer));
    EXPECT_EQ(peer.uid, 4242u);
}

} // namespace
