// SPDX-License-Identifier: Apache-2.0
// The virtual reader's side of the wire, driven with raw bytes as a host would send them.
#include "emulator.h"
#include "sdt_wire.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zzemu;

namespace {
// Drops the division into chunks, so that replies sent in one piece or several compare alike.
std::vector<uint8_t> joined(const std::vector<OutChunk>& chunks)
{
    std::vector<uint8_t> all;
    for (const auto& c : chunks)
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
}
std::vector<OutChunk> feed(Emulator& e, const std::vector<uint8_t>& bytes)
{
    return e.feed(bytes.data(), bytes.size());
}
} // namespace

TEST(EmulatorWire, AnswersAndRecordsEachFrame)
{
    Emulator e;
    auto reply = joined(feed(e, buildSdtCommand(0x11, 0xFF)));
    // Start bytes AA AA AA 96 69, length 4, then 00 00 90 with the status at index 9, and the
    // checksum: 00 ^ 04 ^ 00 ^ 00 ^ 90 = 94. With no data a reply is therefore 11 bytes long,
    // which the tests below count on.
    EXPECT_EQ(reply, (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x04, 0x00, 0x00, 0x90, 0x94}));
    auto frames = e.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, FrameKind::Sdt);
    EXPECT_TRUE(frames[0].checksumOk);
}

TEST(EmulatorWire, CorruptedCommandIsNeverAnsweredWithSuccess)
{
    Emulator e;
    auto cmd = buildSdtCommand(0x10, 0xFF);
    // One flipped bit in the last byte, the checksum, leaves the command itself intact, so the
    // reset must be refused on the checksum alone.
    cmd.back() ^= 0x01;
    auto reply = joined(feed(e, cmd));
    ASSERT_EQ(reply.size(), 11u);
    EXPECT_EQ(reply[9], kSwChecksumError);
    EXPECT_EQ(e.reader().sam.resets, 0u) << "a corrupted reset must not reset";
    EXPECT_FALSE(e.frames().at(0).checksumOk);
}

TEST(EmulatorWire, FrameSplitAcrossWritesAndNoiseBeforeIt)
{
    Emulator e;
    auto cmd = buildSdtCommand(0x12, 0xFF);
    std::vector<uint8_t> first = {0x00, 0x13, 0xAA}; // noise, then a lone start byte
    first.insert(first.end(), cmd.begin(), cmd.begin() + 4);
    // The frame is cut after 4 bytes, so nothing may be answered yet; the emulator has to keep the
    // part until the rest arrives.
    EXPECT_TRUE(feed(e, first).empty());
    auto reply = joined(feed(e, std::vector<uint8_t>(cmd.begin() + 4, cmd.end())));
    ASSERT_EQ(reply.size(), 11u + 16u);
    EXPECT_EQ(reply[9], kSwSuccess);
    EXPECT_EQ(e.frames().size(), 1u);
}

TEST(EmulatorWire, StalePartialFrameIsDropped)
{
    Emulator e;
    auto cmd = buildSdtCommand(0x11, 0xFF);
    feed(e, std::vector<uint8_t>(cmd.begin(), cmd.begin() + 6));
    // Waits 50 ms past the limit, so the six bytes fed before count as abandoned.
    std::this_thread::sleep_for(std::chrono::milliseconds(Emulator::kStaleInputMs + 50));
    auto reply = joined(feed(e, cmd));
    EXPECT_EQ(reply.size(), 11u) << "the old fragment must not swallow the new frame";
}

TEST(EmulatorWire, UnknownCommandGetsCommandError)
{
    Emulator e;
    auto reply = joined(feed(e, buildSdtCommand(0x7E, 0x7E)));
    ASSERT_EQ(reply.size(), 11u);
    EXPECT_EQ(reply[9], kSwCommandError);
}

TEST(EmulatorFaults, ShapeTheReply)
{
    const auto clean = buildSdtReply({kSwSuccess, {1, 2, 3}});
    Fault trailing;
    trailing.kind = FaultKind::TrailingBytes;
    trailing.extra = {9, 9};
    Fault parts;
    parts.kind = FaultKind::InParts;
    parts.parts = 3;
    Fault longer;
    longer.kind = FaultKind::DeclaredLonger;
    longer.count = 10;

    auto t = applyFault(trailing, clean, clean.size() - 1, 5);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].bytes.size(), clean.size() + 2);

    auto p = applyFault(parts, clean, clean.size() - 1, 5);
    EXPECT_EQ(p.size(), 3u);
    EXPECT_EQ(joined(p), clean);

    auto l = joined(applyFault(longer, clean, clean.size() - 1, 5));
    EXPECT_EQ(l.size(), clean.size());
    // Index 6 is the low byte of the length: 4 + 3 data bytes = 7 becomes 17, while the frame
    // keeps its 14 bytes, so a host would wait for 10 that do not come.
    EXPECT_EQ(l[6], clean[6] + 10);

    auto bad = joined(applyFault(Fault{FaultKind::BadChecksum}, clean, clean.size() - 1, 5));
    EXPECT_NE(bad.back(), clean.back());
    EXPECT_TRUE(applyFault(Fault{FaultKind::Silence}, clean, clean.size() - 1, 5).empty());
}

TEST(EmulatorFaults, ReadFailsSpoilsOnlyTheCardReads)
{
    Emulator e;
    e.reader().card.insert(CardModel{});
    Fault readFails(FaultKind::ReadFails);
    readFails.status = 0x41;
    // Stays in force for the whole sequence, so the steps that succeed show which commands the
    // fault leaves alone; the SAM status comes last to show that the failed reads do not spoil it.
    e.faults().setPermanent(readFails);
    const struct {
        uint8_t cmd, para, status;
    } steps[] = {
        {0x20, 0x01, kSwCardFound}, // search
        {0x20, 0x02, kSwSuccess},   // selection
        {0x30, 0x01, 0x41},         // base message
        {0x30, 0x10, 0x41},         // with the fingerprint
        {0x30, 0x05, 0x41},         // card management
        {0x11, 0xFF, kSwSuccess},   // SAM status
    };
    for (const auto& s : steps) {
        const auto reply = joined(feed(e, buildSdtCommand(s.cmd, s.para)));
        // Fatal because the status is read from index 9.
        ASSERT_GE(reply.size(), 11u) << int(s.cmd) << "/" << int(s.para);
        EXPECT_EQ(reply[9], s.status) << int(s.cmd) << "/" << int(s.para);
        if (s.status == 0x41) {
            EXPECT_EQ(reply.size(), 11u) << "no data with the failure";
        }
    }
}
