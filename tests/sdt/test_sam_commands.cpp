// SPDX-License-Identifier: Apache-2.0
// The SAM commands against the virtual reader: identity and its text, certificate, the
// settings the reader keeps, and commands from two threads on one handle.
#include "sdt/commhelper.h"
#include "sdt_reader_fixture.h"

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

// Calls the SAM exports on an open handle and compares their results with the state of the virtual
// reader. Tests preset or read that state through emulator.withReader, or script a single reply
// with answerNext when the reader would not send such data by itself. Outputs supplies prefilled
// buffers, so a byte still equal to kFill was not written.
class SamCommands : public SdtReader {};

TEST_F(SamCommands, IdentityTextFormatsTheFiveNumbers)
{
    // Bytes 0 and 2 print with at least two digits; bytes 1 and 3 are left out, as 11 and 22 are
    // in the first case. Three little-endian 32-bit numbers follow, of which only the middle one
    // is padded, to ten digits: 90 B7 32 01 gives 20101008 and D2 04 00 00 gives 0000001234. All
    // zeros therefore make 2 + 2 + 1 + 10 + 1 = 16 digits.
    struct Case {
        const char* id;
        const char* text;
    } cases[] = {
        {"05 11 01 22 90 B7 32 01 D2 04 00 00 FF FF FF FF", "05012010100800000012344294967295"},
        {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "0000000000000000"},
        {"FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF", "255255429496729542949672954294967295"},
    };
    for (const Case& c : cases) {
        Bytes id = hexBytes(c.id);
        emulator.withReader([&](zzemu::VirtualReader& r) { std::copy(id.begin(), id.end(), r.sam.id.begin()); });
        char text[ZZ_SAM_ID_TEXT_SIZE + 8];
        std::memset(text, 'x', sizeof text);
        ASSERT_EQ(SDT_GetSAMIDToStr(handle, text), ZZ_SW_SUCCESS) << c.id;
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(text[ZZ_SAM_ID_TEXT_SIZE], 'x') << "nothing written past the documented size";

        unsigned char raw[ZZ_SAM_ID_SIZE];
        ASSERT_EQ(SDT_GetSAMID(handle, raw), ZZ_SW_SUCCESS);
        EXPECT_EQ(Bytes(raw, raw + sizeof raw), id);
    }
}

TEST_F(SamCommands, ShortIdentityReadsAsZerosWhereBytesAreMissing)
{
    // Five bytes reach only into the first 32-bit number: 2A alone gives 42, and the two absent
    // numbers print as 0000000000 and 0.
    answerNext(0x90, hexBytes("07 00 03 00 2A"));
    char text[ZZ_SAM_ID_TEXT_SIZE];
    ASSERT_EQ(SDT_GetSAMIDToStr(handle, text), ZZ_SW_SUCCESS);
    EXPECT_STREQ(text, "07034200000000000");

    // The raw export does not fill up with zeros: it writes the three bytes it got and leaves the
    // fourth alone.
    answerNext(0x90, hexBytes("07 00 03"));
    Outputs o;
    ASSERT_EQ(SDT_GetSAMID(handle, o.b(0)), ZZ_SW_SUCCESS);
    EXPECT_EQ(o.written(0), 3u);
    EXPECT_EQ(o.bufs[0][3], Outputs::kFill);
}

TEST_F(SamCommands, OversizeRepliesAreRefusedWhole)
{
    answerNext(0x90, Bytes(ZZ_SAM_ID_SIZE + 1, 0x11));
    // One Outputs serves all three calls, each with its own slots, so the single check at the end
    // covers them all.
    Outputs o;
    EXPECT_EQ(SDT_GetSAMID(handle, o.b(0)), ZZ_ERR_REPLY_LAYOUT);
    answerNext(0x90, Bytes(ZZ_SAM_ID_SIZE + 1, 0x11));
    EXPECT_EQ(SDT_GetSAMIDToStr(handle, o.c(1)), ZZ_ERR_REPLY_LAYOUT);
    emulator.withReader([](zzemu::VirtualReader& r) { r.sam.cert.assign(ZZ_SAM_CERT_MAX_SIZE + 1, 0x22); });
    EXPECT_EQ(SDT_GetSAMCert(handle, o.b(2), o.l(0)), ZZ_ERR_REPLY_LAYOUT);
    EXPECT_TRUE(o.untouched());
}

TEST_F(SamCommands, CertificateIsCopiedWithItsLength)
{
    for (size_t size : {size_t(0), size_t(300), size_t(ZZ_SAM_CERT_MAX_SIZE)}) {
        Bytes cert(size);
        // Neighbouring bytes differ, so a copy shifted by one would not compare equal.
        for (size_t i = 0; i < size; ++i)
            cert[i] = uint8_t(i * 7 + 1);
        emulator.withReader([&](zzemu::VirtualReader& r) { r.sam.cert = cert; });
        Outputs o;
        ASSERT_EQ(SDT_GetSAMCert(handle, o.b(0), o.l(0)), ZZ_SW_SUCCESS) << size;
        EXPECT_EQ(*o.l(0), size);
        EXPECT_EQ(Bytes(o.b(0), o.b(0) + size), cert);
        EXPECT_EQ(o.bufs[0][size], Outputs::kFill) << "nothing past the certificate";
    }
}

TEST_F(SamCommands, ReaderSettingsReachTheReader)
{
    // The inner lambda returns r.sam by value, so each call of sam() takes a fresh snapshot.
    auto sam = [this] { return emulator.withReader([](zzemu::VirtualReader& r) { return r.sam; }); };
    EXPECT_EQ(SDT_SetMaxRFByte(handle, 0x33), ZZ_SW_SUCCESS);
    EXPECT_EQ(sam().maxRfByte, 0x33);
    EXPECT_EQ(SDT_SetLowPower(handle), ZZ_SW_SUCCESS);
    EXPECT_TRUE(sam().lowPower);
    EXPECT_EQ(SDT_ResetSAM(handle), ZZ_SW_SUCCESS);
    EXPECT_EQ(sam().resets, 1u);
    EXPECT_FALSE(sam().lowPower);
}

TEST_F(SamCommands, TwoThreadsOnOneHandleNeverInterleaveFrames)
{
    constexpr int kEach = 60;
    std::atomic<int> failures{0};
    auto setRf = [&] {
        for (int i = 0; i < kEach; ++i)
            failures += SDT_SetMaxRFByte(handle, uint8_t(i)) != ZZ_SW_SUCCESS;
    };
    auto getId = [&] {
        unsigned char id[ZZ_SAM_ID_SIZE];
        for (int i = 0; i < kEach; ++i)
            failures += SDT_GetSAMID(handle, id) != ZZ_SW_SUCCESS;
    };
    std::thread a(setRf), b(getId);
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);

    // The set holds 61 frames, one for the identity and one for each of the 60 RF values. The
    // threads may take turns in any order, so each frame is looked up here instead of being
    // compared by position.
    std::set<Bytes> expected = {zzemu::buildSdtCommand(0x12, 0xFF)};
    for (int i = 0; i < kEach; ++i)
        expected.insert(zzemu::buildSdtCommand(0x61, 0xFF, {uint8_t(i)}));
    auto frames = emulator.frames();
    ASSERT_EQ(frames.size(), size_t(2 * kEach));
    for (const auto& f : frames) {
        EXPECT_TRUE(f.checksumOk);
        EXPECT_EQ(expected.count(f.bytes), 1u);
    }
}
