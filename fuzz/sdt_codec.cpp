// SPDX-License-Identifier: Apache-2.0
// The SDT reply parser, the command serialiser and the splitter of block replies, each fed
// bytes the reader never promised to get right.
#include "fuzz/canary.h"
#include "fuzz/fuzz_input.h"
#include "sdt/reply_blocks.h"
#include "sdt/sdtDataStruct.h"
#include "zuzarizez.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The first input byte picks one of three independent checks, and the rest of the input feeds it.
// Each check works out the expected answer from the raw bytes by itself and compares it with what
// the library's code returns or writes. Buffers are sized closely to the data or wrapped in
// canaries, so that reads and writes outside the agreed range show up.
const uint8_t kPreamble[5] = {0xAA, 0xAA, 0xAA, 0x96, 0x69};
constexpr int kHeaderBytes = 7;
// A declared length below 4 puts the checksum at byte 10, past a frame of 7 + length bytes;
// the parser is handed at least 11 bytes until that case is refused before parsing.
constexpr size_t kShortestParsedFrame = 11;

std::vector<uint8_t> copyOf(const uint8_t* p, size_t n)
{
    return std::vector<uint8_t>(p, p + n);
}

void parseReply(const uint8_t* frame, size_t size)
{
    if (size < kHeaderBytes)
        return;
    // Exactly the header, on the heap, so a read past it is caught.
    std::unique_ptr<uint8_t[]> header(new uint8_t[kHeaderBytes]);
    std::memcpy(header.get(), frame, kHeaderBytes);
    // The length field is big-endian and counts what follows the header: 00 05 gives 5 + 7 = 12
    // bytes for the whole frame.
    const int frameLen = _SDTRecvData::PrePacketLen(header.get());
    const bool preambleOk = std::memcmp(frame, kPreamble, 5) == 0;
    FUZZ_CHECK(preambleOk ? frameLen == frame[5] * 256 + frame[6] + 7 : frameLen == -1, "PrePacketLen %d", frameLen);
    if (!preambleOk) {
        _SDTRecvData recv;
        std::vector<uint8_t> bytes = copyOf(frame, size);
        bytes.resize(std::max(size, kShortestParsedFrame));
        FUZZ_CHECK(!recv.UnPacket(bytes.data()), "a frame without preamble parsed");
        FUZZ_CHECK(recv.data == nullptr && recv.dataLen == 0, "refused frame changed the record");
        return;
    }
    // UnPacket is given no size, so a frame that declares more than the input holds must stop
    // here. The cast is sound because the -1 case has already returned.
    if (size_t(frameLen) > size)
        return;
    std::vector<uint8_t> bytes = copyOf(frame, size_t(frameLen));
    bytes.resize(std::max(bytes.size(), kShortestParsedFrame));
    bytes.shrink_to_fit();

    _SDTRecvData recv;
    // A record that already holds data must give it up for the new frame.
    const uint8_t earlier[] = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x05, 0x00, 0x00, 0x90, 0x01, 0x94};
    // Length 5 leaves one data byte, 0x01, after the three status bytes, and the checksum is 0x05
    // ^ 0x90 ^ 0x01 = 0x94.
    std::vector<uint8_t> first = copyOf(earlier, sizeof earlier);
    FUZZ_CHECK(recv.UnPacket(first.data()), "the earlier frame");
    FUZZ_CHECK(recv.UnPacket(bytes.data()), "a frame with the preamble was refused");

    const int declared = frame[5] * 256 + frame[6];
    // The declared length includes three status bytes and the checksum, so a declared length of 2
    // gives dataLen -2, which the checks below treat as no data.
    FUZZ_CHECK(recv.dataLen == declared - 4, "dataLen %d for length %d", recv.dataLen, declared);
    // Compared with the padded copy, not with frame: at a declared length of 0 the frame ends
    // before the status bytes, and the parser sees zero padding there.
    FUZZ_CHECK(recv.sw1 == bytes[7] && recv.sw2 == bytes[8] && recv.sw3 == bytes[9], "status bytes");
    const bool hasData = recv.dataLen > 0;
    if (hasData)
        FUZZ_CHECK(std::memcmp(recv.data, frame + 10, size_t(recv.dataLen)) == 0, "data copy differs");
    FUZZ_CHECK(recv.GetPacketLen() == (hasData ? 11 + recv.dataLen : 11), "GetPacketLen");
    const size_t checksumAt = hasData ? 10 + size_t(recv.dataLen) : 10;
    FUZZ_CHECK(recv.checkSum == bytes[checksumAt], "checksum byte");
    uint8_t x = 0;
    // The checksum covers the length field, status and data, but not the preamble. A mismatch is
    // allowed here; VerifyCheckSum only has to report it correctly.
    for (size_t i = 5; i < checksumAt; ++i)
        x ^= bytes[i];
    FUZZ_CHECK(recv.VerifyCheckSum() == (x == recv.checkSum), "VerifyCheckSum disagrees");
}

void packCommand(FuzzInput& in)
{
    _SDTSendData send;
    send.cmd = in.byte();
    send.para = in.byte();
    const int n = in.byte() % 247; // the largest command the exchange can send
    if (n > 0) {
        send.data = new unsigned char[n];
        for (int i = 0; i < n; ++i)
            send.data[i] = in.byte();
        send.dataLen = n;
    }
    const int total = send.GetPacketLen();
    FUZZ_CHECK(total == 10 + n, "GetPacketLen %d for %d data bytes", total, n);
    // Exactly as long as GetPacketLen promised, so Packet has no slack to overrun unnoticed.
    std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(total)]);
    send.Packet(out.get());
    FUZZ_CHECK(std::memcmp(out.get(), kPreamble, 5) == 0, "preamble");
    // The length field counts CMD, PARA, the data and the checksum: 246 data bytes give 249 in the
    // field and 256 bytes in all.
    FUZZ_CHECK(out[5] * 256 + out[6] == n + 3, "length field");
    FUZZ_CHECK(out[7] == send.cmd && out[8] == send.para, "CMD and PARA");
    uint8_t x = 0;
    // This range includes the checksum byte itself, so a correct frame XORs to zero.
    for (int i = 5; i < total; ++i)
        x ^= out[i];
    FUZZ_CHECK(x == 0, "checksum does not cancel");
}

void splitBlocks(FuzzInput& in)
{
    const int count = 2 + in.byte() % 2;
    const unsigned maxBlock = 1u + in.u16() % ZZ_BLOCK_MAX_SIZE;
    const int len = int(in.restSize());
    // The splitter reads the length row even where the reply did not bring it.
    std::vector<uint8_t> data = copyOf(in.rest(), in.restSize());
    // Only the buffer grows; len keeps the real reply size, and that is what the splitter must
    // judge by.
    data.resize(std::max<size_t>(data.size(), size_t(2 * count)));
    data.shrink_to_fit();

    std::vector<Canary> dest;
    // Sized once, since blocks holds pointers to its elements.
    std::vector<CanaryValue<unsigned>> lens(static_cast<size_t>(count));
    SdtBlockOut blocks[3];
    for (int i = 0; i < count; ++i) {
        dest.emplace_back(maxBlock);
        blocks[i] = {dest[size_t(i)].get(), &lens[size_t(i)].value};
    }
    const bool ok = SDT_SplitBlocks(data.data(), len, blocks, count, maxBlock);

    unsigned total = 0;
    bool fits = true;
    for (int i = 0; i < count; ++i) {
        const unsigned n = unsigned(data[size_t(2 * i)]) << 8 | data[size_t(2 * i + 1)];
        fits = fits && n <= maxBlock;
        total += n;
    }
    // The length row and all blocks must lie within len, and surplus bytes are accepted. Two
    // blocks of 3 and 4 bytes need 4 + 7 = 11. When all lengths are zero the reply is accepted
    // even if it is shorter than the row.
    fits = fits && (total == 0 || 2u * unsigned(count) + total <= unsigned(len));
    FUZZ_CHECK(ok == fits, "split %s a reply that %s", ok ? "took" : "refused", fits ? "fits" : "does not fit");
    // Blocks are packed back to back after the row, so each one starts where the lengths before it
    // end.
    size_t at = size_t(2 * count);
    for (int i = 0; i < count; ++i) {
        if (!ok) {
            // Refusal is all or nothing: one bad length must leave even the blocks that would fit
            // unwritten.
            FUZZ_CHECK(dest[size_t(i)].untouched() && lens[size_t(i)].untouched(), "refused split wrote block %d", i);
            continue;
        }
        const unsigned n = lens[size_t(i)].value;
        FUZZ_CHECK(n == (unsigned(data[size_t(2 * i)]) << 8 | data[size_t(2 * i + 1)]), "length %d", i);
        FUZZ_CHECK(n == 0 || std::memcmp(dest[size_t(i)].get(), data.data() + at, n) == 0, "block %d", i);
        FUZZ_CHECK(dest[size_t(i)].untouched(n), "block %d written past its length", i);
        at += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    // The selector byte is consumed first, so a raw reply frame becomes an input for parseReply by
    // putting a 0 byte in front of it.
    switch (in.byte() % 3) {
    case 0:
        parseReply(in.rest(), in.restSize());
        break;
    case 1:
        packCommand(in);
        break;
    default:
        splitBlocks(in);
        break;
    }
    return 0;
}
