// SPDX-License-Identifier: Apache-2.0
// Replies on a serial line that carries them at its baud rate (the paced emulator): long
// replies at low rates, replies refused while their bytes still stream in, bytes nobody
// asked for, and replies trickled so slowly that only their deadline ends them.
#include "sdt_reader_fixture.h"

#include <chrono>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using zzemu::Fault;
using zzemu::FaultKind;

long msSince(Clock::time_point t0)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// A virtual reader holding a selected sample card, sending at the baud rate its handle
// was opened with.
class PacedLine {
public:
    explicit PacedLine(int baud) : baud_(baud)
    {
        emulator.withReader([](zzemu::VirtualReader& r) {
            r.card.insert(sampleCard("resident.card"));
            r.card.selected = true;
        });
        server.setPaced(true);
        EXPECT_TRUE(server.start());
        handle = SDT_OpenDevice2(nullptr, server.slavePath().c_str(), baud);
        EXPECT_NE(handle, nullptr);
    }
    ~PacedLine()
    {
        if (handle != nullptr)
            SDT_CloseDevice(handle);
        server.stop();
    }
    PacedLine(const PacedLine&) = delete;
    PacedLine& operator=(const PacedLine&) = delete;

    // Wire time of the bytes the reader has sent since `sent0`, in ms.
    double wireMsSince(uint64_t sent0) const { return double(server.sentBytes() - sent0) * 10000.0 / baud_; }
    zzemu::CardModel card()
    {
        return emulator.withReader([](zzemu::VirtualReader& r) { return r.card.card; });
    }

    zzemu::Emulator emulator;
    zzemu::PtyServer server{emulator};
    void* handle = nullptr;

private:
    int baud_;
};

// A reply of the card module as long as its frame can be: LEN 255, 254 data bytes.
Bytes longestModuleData()
{
    Bytes data(254);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 1);
    return data;
}

std::string hexText(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes)
        text += {digits[b >> 4], digits[b & 15]};
    return text;
}

struct LongReply {
    const char* name;
    int baud;
    // Runs the command on the line and checks what it took; the reader's bytes must have
    // taken their wire time.
    std::function<void(PacedLine&)> check;
};

void PrintTo(const LongReply& c, std::ostream* os)
{
    *os << c.name;
}

void baseMessage(PacedLine& line)
{
    static unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE];
    unsigned textLen = 0, photoLen = 0;
    ASSERT_EQ(SDT_ReadBaseMsg(line.handle, text, &textLen, photo, &photoLen), ZZ_SW_SUCCESS);
    const zzemu::CardModel card = line.card();
    EXPECT_EQ(Bytes(text, text + textLen), card.text);
    EXPECT_EQ(Bytes(photo, photo + photoLen), card.photo);
}

void fingerprintRead(PacedLine& line)
{
    static unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE], fp[ZZ_BLOCK_MAX_SIZE];
    unsigned textLen = 0, photoLen = 0, fpLen = 0;
    ASSERT_EQ(SDT_ReadBaseFPMsg(line.handle, text, &textLen, photo, &photoLen, fp, &fpLen), ZZ_SW_SUCCESS);
    const zzemu::CardModel card = line.card();
    EXPECT_EQ(Bytes(text, text + textLen), card.text);
    EXPECT_EQ(Bytes(photo, photo + photoLen), card.photo);
    EXPECT_EQ(Bytes(fp, fp + fpLen), card.fingerprint);
    EXPECT_FALSE(card.fingerprint.empty());
}

void longestModuleReply(PacedLine& line)
{
    zzemu::Fault reply(FaultKind::FailStatus);
    reply.status = 0;
    reply.extra = longestModuleData();
    line.emulator.pushFault(reply);
    char text[2 * 254 + 1] = {0};
    ASSERT_EQ(VYMF_ReadIDCardDNCode(line.handle, text), ZZ_MF_OK);
    EXPECT_EQ(std::string(text), hexText(reply.extra));
}

class LongRepliesAtLowRates : public ::testing::TestWithParam<LongReply> {};

// Silence is no byte arriving: however long a reply's bytes take on a slow line, it is
// taken whole (a base message takes 1.3 s at 9600 baud, the fingerprint read 9.7 s at 2400).
TEST_P(LongRepliesAtLowRates, AreReadWhole)
{
    const LongReply& c = GetParam();
    PacedLine line(c.baud);
    ASSERT_NE(line.handle, nullptr);
    const uint64_t sent0 = line.server.sentBytes();
    const auto t0 = Clock::now();
    c.check(line);
    const long ms = msSince(t0);
    const double wire = line.wireMsSince(sent0);
    EXPECT_GT(wire, 250.0) << "longer than a reply the old limits allowed";
    EXPECT_GE(double(ms), wire - 1.0) << "the reader was paced";
}

INSTANTIATE_TEST_SUITE_P(Replies, LongRepliesAtLowRates,
                         ::testing::Values(LongReply{"BaseMessageAt9600", 9600, baseMessage},
                                           LongReply{"BaseMessageAt2400", 2400, baseMessage},
                                           LongReply{"FingerprintReadAt9600", 9600, fingerprintRead},
                                           LongReply{"FingerprintReadAt2400", 2400, fingerprintRead},
                                           LongReply{"LongestCardModuleReplyAt9600", 9600, longestModuleReply},
                                           LongReply{"LongestCardModuleReplyAt2400", 2400, longestModuleReply}),
                         [](const ::testing::TestParamInfo<LongReply>& info) { return std::string(info.param.name); });

struct SpoiledReply {
    const char* name;
    Fault fault;
    std::function<int(void*)> command;
    int refused; // the command's result for the spoiled reply
    int ok;      // ... and for a clean one
};

void PrintTo(const SpoiledReply& c, std::ostream* os)
{
    *os << c.name;
}

Fault oversize(size_t bodyBytes)
{
    Fault f(FaultKind::OversizeLength);
    f.count = bodyBytes;
    return f;
}

Fault replacedBy(Bytes bytes)
{
    Fault f(FaultKind::Replaced);
    f.extra = std::move(bytes);
    return f;
}

class RefusedReplyStillStreaming : public ::testing::TestWithParam<SpoiledReply> {};

// The reply is refused at once, while its bytes keep coming for over a second; the command
// lets them run out, so the three after it get their own answers.
TEST_P(RefusedReplyStillStreaming, LeavesTheLineCleanForTheNextCommands)
{
    const SpoiledReply& c = GetParam();
    PacedLine line(115200);
    ASSERT_NE(line.handle, nullptr);
    line.emulator.pushFault(c.fault);
    EXPECT_EQ(c.command(line.handle), c.refused);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.command(line.handle), c.ok) << "command " << i + 1 << " after the refused reply";
}

// 14000 bytes take 1.2 s at 115200 baud.
INSTANTIATE_TEST_SUITE_P(
    Replies, RefusedReplyStillStreaming,
    ::testing::Values(SpoiledReply{"DeclaredPastTheReceiveArea", oversize(14000),
                                   [](void* h) { return SDT_GetSAMStatus(h); }, ZZ_EXCHANGE_NO_REPLY, ZZ_SW_SUCCESS},
                      SpoiledReply{"NoFrameAtAll", replacedBy(Bytes(14000, 0x55)),
                                   [](void* h) { return SDT_GetSAMStatus(h); }, ZZ_EXCHANGE_BAD_REPLY, ZZ_SW_SUCCESS},
                      SpoiledReply{"CardModuleNoFrameAtAll", replacedBy(Bytes(14000, 0x55)),
                                   [](void* h) { return VYMF_Halt(h); }, ZZ_MF_ERR_PARTIAL, ZZ_MF_OK}),
    [](const ::testing::TestParamInfo<SpoiledReply>& info) { return std::string(info.param.name); });

struct TrailedLine {
    const char* name;
    int baud;
    std::function<int(void*)> command; // the number of steps that failed
};

void PrintTo(const TrailedLine& c, std::ostream* os)
{
    *os << c.name;
}

int cardRead(void* h)
{
    static unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE];
    unsigned textLen = 0, photoLen = 0;
    return (SDT_StartFindIDCard(h, nullptr) != ZZ_SW_CARD_FOUND) + (SDT_SelectIDCard(h, nullptr) != ZZ_SW_SUCCESS) +
           (SDT_ReadBaseMsg(h, text, &textLen, photo, &photoLen) != ZZ_SW_SUCCESS);
}

int moduleCommands(void* h)
{
    unsigned char version[ZZ_MF_VERSION_SIZE];
    char serial[16];
    return (VYMF_GetDevVersionNum(h, version) != ZZ_MF_OK) + (VYMF_ReadIDCardSnr(h, serial) != ZZ_MF_OK) +
           (VYMF_Halt(h) != ZZ_MF_OK);
}

class BytesTrailingEveryReply : public ::testing::TestWithParam<TrailedLine> {};

// Every reply is followed by bytes nobody asked for, still on the line when the next
// command goes out: they never spoil its reply.
TEST_P(BytesTrailingEveryReply, NeverSpoilTheNextCommand)
{
    const TrailedLine& c = GetParam();
    PacedLine line(c.baud);
    ASSERT_NE(line.handle, nullptr);
    Fault trailing(FaultKind::TrailingBytes);
    trailing.extra.assign(4, 0x55);
    line.emulator.update([&](zzemu::VirtualReader&, zzemu::FaultPlan& plan) { plan.setPermanent(trailing); });
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(c.command(line.handle), 0) << "round " << round + 1;
}

INSTANTIATE_TEST_SUITE_P(Lines, BytesTrailingEveryReply,
                         ::testing::Values(TrailedLine{"CardReadAt115200", 115200, cardRead},
                                           TrailedLine{"CardReadAt9600", 9600, cardRead},
                                           TrailedLine{"CardModuleAt115200", 115200, moduleCommands}),
                         [](const ::testing::TestParamInfo<TrailedLine>& info) {
                             return std::string(info.param.name);
                         });

struct Trickle {
    const char* name;
    unsigned pauseMs;
    std::function<int(void*)> command;
    int noReply;
};

void PrintTo(const Trickle& c, std::ostream* os)
{
    *os << c.name;
}

class TrickledReply : public ::testing::TestWithParam<Trickle> {};

// A reader that sends a byte every few hundred ms is never silent for a second: only the
// reply's deadline (about a second for a reply this short) ends the command.
TEST_P(TrickledReply, IsGivenUpAtItsDeadline)
{
    const Trickle& c = GetParam();
    PacedLine line(115200);
    ASSERT_NE(line.handle, nullptr);
    Fault trickle(FaultKind::ByteByByte);
    trickle.pauseMs = c.pauseMs;
    line.emulator.pushFault(trickle);
    const auto t0 = Clock::now();
    EXPECT_EQ(c.command(line.handle), c.noReply);
    const long ms = msSince(t0);
    EXPECT_GE(ms, 950);
    EXPECT_LT(ms, 2000) << "the whole reply takes 2.5 s";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TrickledReply,
    ::testing::Values(Trickle{"SdtReply", 250, [](void* h) { return SDT_GetSAMStatus(h); }, ZZ_EXCHANGE_NO_REPLY},
                      Trickle{"CardModuleReply", 500, [](void* h) { return VYMF_Halt(h); }, ZZ_MF_ERR_PARTIAL}),
    [](const ::testing::TestParamInfo<Trickle>& info) { return std::string(info.param.name); });

} // namespace
