// SPDX-License-Identifier: Apache-2.0
// The card-module commands, through their exports, on a reader handle opened on a pty whose
// other end plays the fuzz input back as the module's reply, in random pieces. The pty's
// waits run on the virtual clock: when the port is polled and the script has nothing more,
// the time asked for passes at once; while it has more, the next piece is written to the
// other end instead. On every call: the result is one the command documents, the frame sent
// is well formed, and the outputs are untouched unless the command succeeded, in which
// case they hold what the reply said.
#include "fuzz/canary.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/virtual_clock.h"
#include "sdt/commhelper.h"
#include "sdt/frame_receiver.h"
#include "sdt/serial_channel.h"
#include "zuzarizez.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

int g_master = -1;
int g_slave = -1; // the reader handle's own descriptor
void* g_handle = nullptr;

struct Script {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t fed = 0;
    XorShift pieces{1};
    unsigned maxPiece = 1;
    bool active = false;
} g_script;

using PpollFn = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
PpollFn realPpoll()
{
    static PpollFn real = reinterpret_cast<PpollFn>(dlsym(RTLD_NEXT, "ppoll"));
    return real;
}

int waiting(int fd)
{
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// Writes the next piece to the module's end and waits (really) until the reader's end can
// read it: the pty hands bytes over asynchronously.
bool feedPiece()
{
    if (g_script.fed >= g_script.size)
        return false;
    const size_t n = std::min<size_t>(1 + g_script.pieces.next() % g_script.maxPiece, g_script.size - g_script.fed);
    const int before = waiting(g_slave);
    const timespec step{0, 200000};
    // The pty may take a piece in parts, or none while it passes earlier bytes on.
    size_t sent = 0;
    for (int i = 0; i < 5000 && sent < n; ++i) {
        const ssize_t w = write(g_master, g_script.bytes + g_script.fed + sent, n - sent);
        if (w > 0) {
            sent += size_t(w);
        } else if (errno != EINTR) { // the fuzzer's timer may cut a write short
            FUZZ_CHECK(errno == EAGAIN, "writing to the pty: %s", std::strerror(errno));
            pollfd out{g_master, POLLOUT, 0};
            realPpoll()(&out, 1, &step, nullptr);
        }
    }
    FUZZ_CHECK(sent == n, "the pty took %zu of %zu bytes", sent, n);
    g_script.fed += n;
    pollfd p{g_slave, POLLIN, 0};
    for (int i = 0; i < 5000 && waiting(g_slave) < before + int(n); ++i)
        realPpoll()(&p, 1, &step, nullptr);
    return true;
}

void drain(int fd, std::vector<uint8_t>* into)
{
    uint8_t block[512];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0)
        if (into != nullptr)
            into->insert(into->end(), block, block + n);
}

// What the module's end received: one command frame, once it is all there.
std::vector<uint8_t> frameSent()
{
    std::vector<uint8_t> got;
    pollfd p{g_master, POLLIN, 0};
    const timespec step{0, 200000};
    for (int i = 0; i < 5000; ++i) {
        drain(g_master, &got);
        if (got.size() >= 3 && got.size() >= size_t(got[2]) + 5)
            break;
        realPpoll()(&p, 1, &step, nullptr);
    }
    return got;
}

} // namespace

// The reader's port waits through ppoll: on the virtual clock while a command runs.
// (glibc declares ppoll's entries write-only, but the caller fills them for the call to read.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
extern "C" int ppoll(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* mask)
{
    if (!g_script.active || n != 1 || fds[0].fd != g_slave || (fds[0].events & POLLOUT) != 0)
        return realPpoll()(fds, n, timeout, mask);
    // A wire-time sleep (no events asked): the next piece comes while it passes; time
    // passes only when the script has nothing more, as in a wait for readable below.
    if (fds[0].events == 0) {
        if (!feedPiece() && timeout != nullptr)
            vclock::advance(uint32_t(timeout->tv_sec * 1000 + timeout->tv_nsec / 1000000));
        fds[0].revents = 0;
        return 0;
    }
    const timespec now{0, 0};
    int r = realPpoll()(fds, n, &now, mask);
    if (r == 0 && feedPiece())
        r = realPpoll()(fds, n, &now, mask);
    if (r == 0 && timeout != nullptr)
        vclock::advance(uint32_t(timeout->tv_sec * 1000 + timeout->tv_nsec / 1000000));
    return r;
}

namespace {

struct Reply {
    const uint8_t* frame;
    size_t size;
    uint8_t at(size_t i) const { return i < size ? frame[i] : 0; }
    int dataLen() const { return at(2) >= 2 ? at(2) - 1 : 0; }
    uint8_t data(size_t i) const { return at(4 + i); }
    uint32_t le32(size_t i) const
    {
        return uint32_t(data(i)) | uint32_t(data(i + 1)) << 8 | uint32_t(data(i + 2)) << 16 |
               uint32_t(data(i + 3)) << 24;
    }
    bool dataEqual(size_t from, const uint8_t* p, size_t n) const
    {
        for (size_t i = 0; i < n; ++i)
            if (p[i] != data(from + i))
                return false;
        return true;
    }
    bool hexEqual(size_t from, const char* text, size_t bytes) const
    {
        for (size_t i = 0; i < bytes; ++i) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02X", data(from + i));
            if (std::memcmp(text + 2 * i, pair, 2) != 0)
                return false;
        }
        return true;
    }
};

struct Call {
    int result;
    uint8_t code;    // the command's CMD
    bool sendsFrame; // the arguments pass the command's checks
    bool outputsOk;  // on success: they hold the reply's data; else: untouched
};

constexpr const char* kKey = "FFFFFFFFFFFF";

Call runCommand(unsigned which, FuzzInput& in, const Reply& reply)
{
    void* h = g_handle;
    const uint8_t arg = in.byte();
    const uint8_t extra = in.byte();
    // Now and then an argument out of range.
    const bool odd = (arg & 0x80) != 0;
    const uint8_t request = odd ? extra : (arg & 1 ? ZZ_MF_REQA : ZZ_MF_WUPA);
    const bool requestOk = request == ZZ_MF_REQA || request == ZZ_MF_WUPA;
    switch (which) {
    case 0: {
        Canary number(ZZ_MF_DEVNUM_SIZE);
        const int r = VYMF_SetDevNum(h, number.get());
        return {r, 0x82, true, true};
    }
    case 1: {
        Canary first(1), number(ZZ_MF_DEVNUM_SIZE);
        const int r = VYMF_GetDevNum(h, first.get(), number.get());
        const bool ok = r == 0
                            ? reply.dataEqual(0, first.get(), 1) && reply.dataEqual(1, number.get(), ZZ_MF_DEVNUM_SIZE)
                            : first.untouched() && number.untouched();
        return {r, 0x83, true, ok};
    }
    case 2: {
        Canary version(ZZ_MF_VERSION_SIZE);
        const int r = VYMF_GetDevVersionNum(h, version.get());
        const bool ok = r == 0 ? reply.dataEqual(1, version.get(), ZZ_MF_VERSION_SIZE) : version.untouched();
        return {r, 0x86, true, ok};
    }
    case 3: {
        CanaryValue<uint16_t> type;
        const int r = VYMF_FindCard(h, request, &type.value);
        const bool ok = r == 0 ? type.value == (reply.data(0) | reply.data(1) << 8) : type.untouched();
        return {r, 0x03, requestOk, ok};
    }
    case 4: {
        Canary first(1);
        CanaryValue<uint32_t> serial;
        const int r = VYMF_AntiCard(h, first.get(), &serial.value);
        const bool ok = r == 0 ? reply.dataEqual(0, first.get(), 1) && serial.value == reply.le32(1)
                               : first.untouched() && serial.untouched();
        return {r, 0x04, true, ok};
    }
    case 5: {
        CanaryValue<uint32_t> answer;
        const int r = VYMF_SelectCard(h, in.u32(), &answer.value);
        return {r, 0x05, true, r == 0 ? answer.value == reply.le32(0) : answer.untouched()};
    }
    case 6:
        return {VYMF_Halt(h), 0x06, true, true};
    case 7:
    case 8: {
        const int flag1 = arg & 1, flag2 = odd ? 2 : (arg >> 1) & 1;
        const int count = 1 + (arg >> 2) % 4, block = extra;
        const bool badKey = (arg & 0x40) != 0;
        const char* key = badKey ? "FFFFFFFFFFF" : kKey;
        const int room = block < 128 ? 3 - block % 4 : 15 - block % 16;
        bool argsOk = flag2 <= 1 && (room == 0 || count <= room);
        CanaryValue<uint32_t> serial;
        int r;
        bool ok;
        if (which == 7) {
            const uint32_t capacity = in.byte(); // 0 is refused
            argsOk = argsOk && capacity != 0;
            Canary blockData(capacity);
            uint32_t length = capacity;
            r = VYMF_RDY_Read(h, flag1, flag2, count, block, key, &serial.value, blockData.get(), &length);
            const int n = reply.dataLen() - 4;
            ok = r == 0 ? n >= 0 && length == uint32_t(n) && serial.value == reply.le32(0) &&
                              reply.dataEqual(4, blockData.get(), size_t(n)) && blockData.untouched(size_t(n))
                        : blockData.untouched() && serial.untouched() && length == capacity;
        } else {
            const uint32_t dataLength = odd ? uint32_t(in.byte()) + 200 : 1 + in.byte() % ZZ_MF_MAX_WRITE_LENGTH;
            argsOk = argsOk && dataLength <= ZZ_MF_MAX_WRITE_LENGTH;
            Canary blockData(dataLength);
            r = VYMF_RDY_Write(h, flag1, flag2, count, block, key, blockData.get(), dataLength, &serial.value);
            ok = r == 0 ? serial.value == reply.le32(0) : serial.untouched();
        }
        if (argsOk && badKey)
            FUZZ_CHECK(r == ZZ_MF_ERR_KEY, "a bad key gave %d", r);
        return {r, uint8_t(which == 7 ? 0x20 : 0x21), argsOk && !badKey, ok};
    }
    case 9: {
        const int option = odd ? extra : arg >> 1 & 1;
        CanaryValue<uint32_t> serial;
        const int r = VYMF_ReadICCardSnr(h, request, option, &serial.value);
        return {r, 0x25, requestOk && option <= 1, r == 0 ? serial.value == reply.le32(1) : serial.untouched()};
    }
    case 10: {
        Canary text(ZZ_MF_IDSNR_TEXT_SIZE);
        const int r = VYMF_ReadIDCardSnr(h, text.chars());
        return {r, 0x26, true, r == 0 ? reply.hexEqual(0, text.chars(), 8) : text.untouched()};
    }
    case 11: {
        Canary text(ZZ_MF_DNCODE_TEXT_SIZE);
        const int r = VYMF_ReadIDCardDNCode(h, text.chars());
        const size_t n = size_t(reply.dataLen());
        const bool ok = r == 0 ? reply.hexEqual(0, text.chars(), n) && text.untouched(2 * n) : text.untouched();
        return {r, 0x29, true, ok};
    }
    default: {
        const int capacity = odd ? -int(extra % 4) : 1 + extra % 64;
        Canary digits(size_t(std::max(capacity, 0)));
        const int r = VYMF_ReadBankCardNum(h, digits.chars(), capacity);
        const int n = reply.data(0);
        bool ok;
        if (capacity <= 0) {
            ok = digits.untouched();
        } else if (r > 0) {
            // The digits are the hexadecimal text of the bytes after the count.
            std::string hex;
            for (int i = 0; i < (n + 1) / 2; ++i) {
                char pair[3];
                std::snprintf(pair, sizeof pair, "%02X", reply.data(size_t(1 + i)));
                hex += pair;
            }
            ok = r == n && n <= capacity && std::memcmp(digits.get(), hex.data(), size_t(n)) == 0 &&
                 std::all_of(digits.get() + n, digits.get() + capacity, [](uint8_t b) { return b == 0; });
        } else {
            ok = std::all_of(digits.get(), digits.get() + capacity, [](uint8_t b) { return b == 0; });
        }
        return {r, 0x27, capacity > 0, ok};
    }
    }
}
constexpr unsigned kCommands = 13;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (g_master < 0 || grantpt(g_master) != 0 || unlockpt(g_master) != 0)
        std::abort();
    fcntl(g_master, F_SETFL, fcntl(g_master, F_GETFL) | O_NONBLOCK);
    g_handle = SDT_OpenDevice2(nullptr, ptsname(g_master), 115200);
    if (g_handle == nullptr)
        std::abort();
    auto* channel = static_cast<SerialChannel*>(static_cast<SDTDeviceHandle*>(g_handle)->channel.load());
    g_slave = channel->port().fd();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const unsigned which = in.byte() % kCommands;
    vclock::reset(in.u32());
    g_script.pieces = XorShift(in.u16());
    g_script.maxPiece = 1u << (in.byte() % 9);
    // The arguments come next; the reply is what follows a fixed head of 16 bytes.
    constexpr size_t kHead = 16;
    const size_t replyAt = std::min(size, kHead);
    const uint8_t* script = data + replyAt;
    const size_t scriptSize = size - replyAt;
    // The module's end plays the whole script; the commands skip what comes before a
    // frame's STX, so the reply starts there.
    const size_t noise = size_t(std::find(script, script + scriptSize, 0xAA) - script);
    const Reply reply{script + noise, scriptSize - noise};

    tcflush(g_slave, TCIOFLUSH);
    drain(g_master, nullptr);
    g_script.bytes = script;
    g_script.size = scriptSize;
    g_script.fed = 0;
    g_script.active = true;
    const Call call = runCommand(which, in, reply);
    g_script.active = false;
    const int r = call.result;

    const bool bank = which == kCommands - 1;
    FUZZ_CHECK((r >= -255 && r <= 0) || (bank && r > 0), "command %u returned %d", which, r);
    FUZZ_CHECK(call.outputsOk, "command %u: outputs wrong after %d", which, r);
    if (!call.sendsFrame) {
        FUZZ_CHECK(r == ZZ_MF_ERR_ARG || r == ZZ_MF_ERR_KEY, "refused arguments gave %d", r);
        FUZZ_CHECK(waiting(g_master) == 0, "refused arguments were sent");
        return 0;
    }
    // The module's answer decides the receive step's outcome: all of it arrives, since the
    // waits only end once the script is played out.
    const bool failureCode = reply.at(3) == 1 && reply.dataLen() > 0; // -n may equal any code
    if (noise > size_t(FRAME_MAX_NOISE_BYTES) || (reply.size == 0 && noise > 0))
        FUZZ_CHECK(r == ZZ_MF_ERR_PARTIAL, "%zu bytes of noise gave %d", noise, r);
    else if (reply.size == 0)
        FUZZ_CHECK(r == ZZ_MF_ERR_NO_REPLY, "no reply gave %d", r);
    else if (reply.size < 3 || reply.size < size_t(reply.at(2)) + 5)
        FUZZ_CHECK(r == ZZ_MF_ERR_PARTIAL, "a cut reply gave %d", r);
    else if (!failureCode)
        FUZZ_CHECK(r != ZZ_MF_ERR_PARTIAL && r != ZZ_MF_ERR_NO_REPLY, "a whole reply gave %d", r);
    uint8_t replyBcc = 0;
    for (size_t i = 1; i < 4 + size_t(reply.dataLen()); ++i)
        replyBcc ^= reply.at(i);
    if (noise <= size_t(FRAME_MAX_NOISE_BYTES) && reply.size >= size_t(reply.at(2)) + 5 && reply.size >= 6)
        FUZZ_CHECK((replyBcc != reply.at(4 + size_t(reply.dataLen()))) == (r == ZZ_MF_ERR_BCC) || failureCode,
                   "BCC check gave %d", r);
    const std::vector<uint8_t> frame = frameSent();
    FUZZ_CHECK(frame.size() >= 6 && frame.size() == size_t(frame[2]) + 5, "frame of %zu bytes", frame.size());
    uint8_t bcc = 0;
    for (size_t i = 1; i + 2 < frame.size(); ++i)
        bcc ^= frame[i];
    FUZZ_CHECK(frame[0] == 0xAA && frame[1] == 0 && frame[3] == call.code && frame[frame.size() - 2] == bcc &&
                   frame.back() == 0xBB,
               "command frame");
    if (r == 0 || (bank && r > 0))
        FUZZ_CHECK(reply.at(3) != 1, "a failure reply gave success");
    return 0;
}
