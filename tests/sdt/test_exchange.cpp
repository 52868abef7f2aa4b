// SPDX-License-Identifier: Apache-2.0
// The command-and-reply exchange against the virtual reader, clean and faulty.
#include "reader_fixture.h"
#include "sdt/commhelper.h"
#include "sdt/serial_channel.h"
#include "sdt_wire.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono;
using zzemu::Fault;
using zzemu::FaultKind;

namespace {

struct Exchange {
    int result;
    int sw3;
    std::vector<unsigned char> data;
    long ms;
};

// One SAM identity exchange (CMD 12 PARA FF): a reply that carries 16 data bytes.
Exchange exchangeSamId(void* handle)
{
    _SDTSendData send;
    send.cmd = 0x12;
    send.para = 0xFF;
    _SDTRecvData recv;
    auto t0 = steady_clock::now();
    int r = CCommHelper::SDT_SendCommand(handle, &send, &recv, 0);
    long ms = long(duration_cast<milliseconds>(steady_clock::now() - t0).count());
    Exchange e{r, r == 0 ? recv.sw3 : -1, {}, ms};
    if (r == 0 && recv.GetPacketDataAddr() && recv.GetPacketDataLen() > 0)
        e.data.assign(recv.GetPacketDataAddr(), recv.GetPacketDataAddr() + recv.GetPacketDataLen());
    return e;
}

serial::Serial& portOf(void* handle)
{
    return static_cast<SerialChannel*>(static_cast<SDTDeviceHandle*>(handle)->channel.load())->port();
}

// Lets whatever a fault left on the line go stale, then clears it out.
void drainLine(void* handle)
{
    usleep(zzemu::Emulator::kStaleInputMs * 1000 + 50000);
    while (!portOf(handle).read(portOf(handle).available()).empty()) {
    }
}

} // namespace

class Exchanges : public ReaderOnPty {};

TEST_F(Exchanges, CleanReplyIsParsed)
{
    Exchange e = exchangeSamId(handle);
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.sw3, 0x90);
    auto id = emulator.withReader([](zzemu::VirtualReader& r) { return r.sam.id; });
    EXPECT_EQ(e.data, std::vector<unsigned char>(id.begin(), id.end()));
    auto frames = emulator.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, zzemu::buildSdtCommand(0x12, 0xFF));
}

TEST_F(Exchanges, FaultyRepliesGiveDefinedResults)
{
    Fault byteByByte;
    byteByByte.kind = FaultKind::ByteByByte;
    byteByByte.pauseMs = 30; // 27 bytes, each far later than its wire time
    Fault inParts;
    inParts.kind = FaultKind::InParts;
    inParts.parts = 4;
    inParts.pauseMs = 200;
    Fault declaredLonger;
    declaredLonger.kind = FaultKind::DeclaredLonger;
    declaredLonger.count = 5;
    Fault cut;
    cut.kind = FaultKind::CutShort;
    cut.count = 5; // not even a header
    Fault oversize;
    oversize.kind = FaultKind::OversizeLength;
    oversize.count = 600;
    // Line noise before the frame: as much as may precede it, and one byte more.
    const std::vector<uint8_t> samId = zzemu::buildSdtReply({0x90, std::vector<uint8_t>(16, 0x01)});
    auto afterNoise = [&](size_t noise) {
        Fault f(FaultKind::Replaced);
        f.extra.assign(noise, 0x55);
        f.extra.insert(f.extra.end(), samId.begin(), samId.end());
        return f;
    };

    struct Case {
        const char* what;
        Fault fault;
        int result;
        long minMs, maxMs;
    } cases[] = {
        {"byte by byte", byteByByte, 0, 0, 2500},
        {"in parts with pauses", inParts, 0, 500, 2500},
        {"wrong preamble", Fault{FaultKind::BadPreamble}, ZZ_EXCHANGE_BAD_REPLY, 0, 500},
        {"declared longer than sent", declaredLonger, ZZ_EXCHANGE_NO_REPLY, 900, 1600},
        {"cut before the header", cut, ZZ_EXCHANGE_NO_REPLY, 900, 1600},
        {"declared past the receive area", oversize, ZZ_EXCHANGE_NO_REPLY, 0, 500},
        {"after line noise", afterNoise(32), 0, 0, 500},
        {"after too much line noise", afterNoise(33), ZZ_EXCHANGE_BAD_REPLY, 0, 500},
    };
    for (const Case& c : cases) {
        emulator.pushFault(c.fault);
        Exchange e = exchangeSamId(handle);
        EXPECT_EQ(e.result, c.result) << c.what;
        EXPECT_GE(e.ms, c.minMs) << c.what;
        EXPECT_LE(e.ms, c.maxMs) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(e.data.size(), 16u) << c.what;
        }
        drainLine(handle);
    }
}

// Every reply carries SW1, SW2, SW3 and the checksum: a length field below 4 leaves the
// status unsent, and such a reply is as malformed as one with a wrong preamble.
TEST_F(Exchanges, ReplyDeclaringLessThanItsStatusIsMalformed)
{
    for (size_t declared : {0, 1, 2, 3, 4}) {
        Fault f(FaultKind::DeclaredShorter);
        f.count = declared;
        emulator.pushFault(f);
        _SDTSendData send;
        send.cmd = 0x11;
        send.para = 0xFF;
        _SDTRecvData recv;
        const auto t0 = steady_clock::now();
        const int r = CCommHelper::SDT_SendCommand(handle, &send, &recv, 0);
        EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), 500) << declared;
        if (declared < 4) {
            EXPECT_EQ(r, ZZ_EXCHANGE_BAD_REPLY) << declared;
        } else {
            EXPECT_EQ(r, 0) << "the shortest whole reply";
            EXPECT_EQ(recv.sw3, ZZ_SW_SUCCESS);
            EXPECT_TRUE(recv.VerifyCheckSum());
        }
        drainLine(handle);
    }
}

TEST_F(Exchanges, WrongChecksumIsNotAnExchangeFailure)
{
    emulator.pushFault(FaultKind::BadChecksum);
    _SDTSendData send;
    send.cmd = 0x11;
    send.para = 0xFF;
    _SDTRecvData recv;
    ASSERT_EQ(CCommHelper::SDT_SendCommand(handle, &send, &recv, 0), 0);
    EXPECT_FALSE(recv.VerifyCheckSum());
}

TEST_F(Exchanges, SilentReaderTimesOutAfterOneSecond)
{
    emulator.pushFault(FaultKind::Silence);
    Exchange e = exchangeSamId(handle);
    EXPECT_EQ(e.result, ZZ_EXCHANGE_NO_REPLY);
    EXPECT_GE(e.ms, 950);
    EXPECT_LE(e.ms, 1500);
}

TEST_F(Exchanges, BytesAfterTheDeclaredFrameStayInThePort)
{
    const auto reply = zzemu::buildSdtReply({0x90, {0x01, 0x02, 0x03}});
    const std::vector<uint8_t> after = {0xDE, 0xAD, 0xBE, 0xEF};
    std::thread reader([&] {
        server.inject(std::vector<uint8_t>(reply.begin(), reply.begin() + 7));
        usleep(100000);
        std::vector<uint8_t> rest(reply.begin() + 7, reply.end());
        rest.insert(rest.end(), after.begin(), after.end());
        server.inject(rest);
    });
    unsigned char buf[ZZ_RECV_BUFFER_SIZE] = {0};
    bool whole = CCommHelper::SDT_RecvBuffer(handle, buf, sizeof buf);
    reader.join();
    ASSERT_TRUE(whole);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + reply.size()), reply);
    EXPECT_EQ(buf[reply.size()], 0) << "nothing stored past the frame";
    usleep(20000);
    EXPECT_EQ(portOf(handle).read(16), std::string(after.begin(), after.end()));
}

TEST_F(Exchanges, NothingWrittenGivesThree)
{
    // A reader that takes nothing off the line, and a line already full.
    server.setPaused(true);
    int filler = open(server.slavePath().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (filler < 0 && errno == EBUSY)
        GTEST_SKIP() << "the port is held exclusively and this root may not open it again "
                        "(root of a user namespace, as scripts/cross-test runs)";
    ASSERT_GE(filler, 0);
    // The kernel moves pty data between its buffers in the background: fill until the line
    // stays full after a pause.
    std::vector<uint8_t> junk(4096, 0x55);
    for (int round = 0; round < 100; ++round) {
        while (write(filler, junk.data(), junk.size()) > 0) {
        }
        usleep(20000);
        if (write(filler, junk.data(), 1) <= 0)
            break;
    }
    close(filler);

    Exchange e = exchangeSamId(handle);
    EXPECT_EQ(e.result, ZZ_EXCHANGE_NOT_SENT);
    EXPECT_GE(e.ms, 1900);
    EXPECT_LE(e.ms, 3500);
}

// A reply that came after its command gave up (or the rest of a spoiled one) must not be
// taken for the next command's: the next command gets its own reply.
TEST_F(Exchanges, LateReplyIsNotTakenForTheNextCommands)
{
    const std::vector<uint8_t> stale(16, 0xEE);
    server.inject(zzemu::buildSdtReply({0x90, stale}));
    for (int i = 0; i < 100 && portOf(handle).available() == 0; ++i)
        usleep(1000);
    ASSERT_GT(portOf(handle).available(), 0u) << "the late reply never reached the port";

    Exchange e = exchangeSamId(handle);
    ASSERT_EQ(e.result, 0);
    EXPECT_EQ(e.sw3, ZZ_SW_SUCCESS);
    EXPECT_NE(e.data, std::vector<unsigned char>(stale.begin(), stale.end())) << "got the late reply";
    EXPECT_EQ(exchangeSamId(handle).data, e.data) << "the line is a reply behind";
}
