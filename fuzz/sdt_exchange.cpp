// SPDX-License-Identifier: Apache-2.0
// Every SDT command, through its export, against a reader whose reply is the fuzz input,
// played back in random pieces over a serial-like or a USB-like channel on the virtual
// clock. On every call: the result is one the command documents, the command frame went
// out well formed, and the outputs are untouched unless the command succeeded, in which
// case they hold what the reply said.
#include "fuzz/canary.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/replay_channel.h"
#include "fuzz/virtual_clock.h"
#include "sdt/commhelper.h"
#include "sdt/frame_receiver.h"
#include "zuzarizez.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const uint8_t kPreamble[5] = {0xAA, 0xAA, 0xAA, 0x96, 0x69};

// The reply as the command saw it when the exchange succeeded: the frame at the start of
// the script. Bytes the script does not hold read as 0, as in the zeroed receive area.
struct Reply {
    const uint8_t* frame;
    size_t size;
    uint8_t at(size_t i) const { return i < size ? frame[i] : 0; }
    int dataLen() const { return std::max(0, (at(5) << 8 | at(6)) - 4); }
    uint8_t data(size_t i) const { return i < size_t(dataLen()) ? at(10 + i) : 0; }
    unsigned be16(size_t i) const { return unsigned(data(i)) << 8 | data(i + 1); }
    bool dataEqual(size_t from, const uint8_t* p, size_t n) const
    {
        for (size_t i = 0; i < n; ++i)
            if (p[i] != data(from + i))
                return false;
        return true;
    }
};

struct Call {
    int result;
    bool copiesOut; // the command takes data out of the reply (may refuse its layout)
    bool checksItem;
    int success;
};

void checkFrameSent(const ReplayChannel& channel)
{
    const std::vector<uint8_t>& w = channel.written();
    FUZZ_CHECK(w.size() >= 10 && std::memcmp(w.data(), kPreamble, 5) == 0, "command frame of %zu bytes", w.size());
    FUZZ_CHECK(size_t(w[5] << 8 | w[6]) + 7 == w.size(), "length field");
    uint8_t x = 0;
    for (size_t i = 5; i < w.size(); ++i)
        x ^= w[i];
    FUZZ_CHECK(x == 0, "command checksum");
}

bool fieldsUntouched(std::initializer_list<Canary*> outs)
{
    for (Canary* c : outs)
        if (!c->untouched())
            return false;
    return true;
}

bool fieldsFromReply(const Reply& reply, size_t from, std::initializer_list<Canary*> outs)
{
    for (Canary* c : outs) {
        if (!reply.dataEqual(from, c->get(), c->size()))
            return false;
        from += c->size();
    }
    return true;
}

// A block of length n at `from` in the reply, in a ZZ_BLOCK_MAX_SIZE buffer.
bool blockFromReply(const Reply& reply, size_t from, unsigned n, const Canary& out, unsigned len)
{
    return len == n && n <= ZZ_BLOCK_MAX_SIZE && reply.dataEqual(from, out.get(), n) && out.untouched(n);
}

Call runCommand(void* h, unsigned which, uint8_t arg, const Reply& reply)
{
    Canary request(ZZ_VERIFY_REQUEST_SIZE);
    switch (which) {
    case 0:
        return {SDT_ResetSAM(h), false, false, ZZ_SW_SUCCESS};
    case 1:
        return {SDT_GetSAMStatus(h), false, false, ZZ_SW_SUCCESS};
    case 2: {
        Canary id(ZZ_SAM_ID_SIZE);
        const int r = SDT_GetSAMID(h, id.get());
        const size_t n = size_t(reply.dataLen());
        if (r == ZZ_SW_SUCCESS)
            FUZZ_CHECK(n <= ZZ_SAM_ID_SIZE && reply.dataEqual(0, id.get(), n) && id.untouched(n), "SAM id");
        else
            FUZZ_CHECK(id.untouched(), "SAM id written on %d", r);
        return {r, true, false, ZZ_SW_SUCCESS};
    }
    case 3: {
        Canary text(ZZ_SAM_ID_TEXT_SIZE);
        const int r = SDT_GetSAMIDToStr(h, text.chars());
        if (r == ZZ_SW_SUCCESS)
            FUZZ_CHECK(std::memchr(text.get(), 0, text.size()) != nullptr, "SAM id text not terminated");
        else
            FUZZ_CHECK(text.untouched(), "SAM id text written on %d", r);
        return {r, true, false, ZZ_SW_SUCCESS};
    }
    case 4: {
        Canary cert(ZZ_SAM_CERT_MAX_SIZE);
        CanaryValue<unsigned> len;
        const int r = SDT_GetSAMCert(h, cert.get(), &len.value);
        if (r == ZZ_SW_SUCCESS)
            FUZZ_CHECK(len.value == unsigned(reply.dataLen()) && len.value <= ZZ_SAM_CERT_MAX_SIZE &&
                           reply.dataEqual(0, cert.get(), len.value) && cert.untouched(len.value),
                       "certificate");
        else
            FUZZ_CHECK(cert.untouched() && len.untouched(), "certificate written on %d", r);
        return {r, true, false, ZZ_SW_SUCCESS};
    }
    case 5:
        return {SDT_SetMaxRFByte(h, arg), false, false, ZZ_SW_SUCCESS};
    case 6:
        return {SDT_SetLowPower(h), false, false, ZZ_SW_SUCCESS};
    case 7:
    case 8: {
        // The caller's buffer is never written, whatever the reader answers.
        Canary unused(ZZ_BLOCK_MAX_SIZE);
        const int r = which == 7 ? SDT_StartFindIDCard(h, unused.get()) : SDT_SelectIDCard(h, unused.get());
        FUZZ_CHECK(unused.untouched(), "search/select wrote the caller's buffer");
        // The answer's data are dropped whatever their length: only the status comes back.
        return {r, false, false, which == 7 ? ZZ_SW_CARD_FOUND : ZZ_SW_SUCCESS};
    }
    case 9:
    case 10: {
        const bool fp = which == 10;
        Canary text(ZZ_BLOCK_MAX_SIZE), photo(ZZ_BLOCK_MAX_SIZE), finger(ZZ_BLOCK_MAX_SIZE);
        CanaryValue<unsigned> textLen, photoLen, fingerLen;
        const int r = fp ? SDT_ReadBaseFPMsg(h, text.get(), &textLen.value, photo.get(), &photoLen.value, finger.get(),
                                             &fingerLen.value)
                         : SDT_ReadBaseMsg(h, text.get(), &textLen.value, photo.get(), &photoLen.value);
        if (r == ZZ_SW_SUCCESS) {
            const size_t head = fp ? 6 : 4;
            const unsigned t = reply.be16(0), p = reply.be16(2), f = fp ? reply.be16(4) : 0;
            FUZZ_CHECK(blockFromReply(reply, head, t, text, textLen.value), "text block");
            FUZZ_CHECK(blockFromReply(reply, head + t, p, photo, photoLen.value), "photo block");
            if (fp)
                FUZZ_CHECK(blockFromReply(reply, head + t + p, f, finger, fingerLen.value), "fingerprint block");
            FUZZ_CHECK(head + t + p + f <= size_t(reply.dataLen()) || t + p + f == 0, "blocks past the data");
        } else {
            FUZZ_CHECK(text.untouched() && photo.untouched() && finger.untouched() && textLen.untouched() &&
                           photoLen.untouched() && fingerLen.untouched(),
                       "base message written on %d", r);
        }
        return {r, true, false, ZZ_SW_SUCCESS};
    }
    case 11: {
        Canary f1(ZZ_VERIFY_FIELD1_SIZE), f2(ZZ_CHK_FIELD2_SIZE), f3(ZZ_CHK_FIELD3_SIZE), f4(ZZ_CHK_FIELD4_SIZE),
            f5(ZZ_CHK_FIELD5_SIZE);
        const int r = SDT_ReadChkCode(h, request.get(), f1.chars(), f2.get(), f3.get(), f4.get(), f5.get());
        if (r == ZZ_SW_SUCCESS)
            FUZZ_CHECK(fieldsFromReply(reply, 0, {&f1, &f2, &f3, &f4, &f5}), "check code fields");
        else
            FUZZ_CHECK(fieldsUntouched({&f1, &f2, &f3, &f4, &f5}), "check code written on %d", r);
        return {r, true, false, ZZ_SW_SUCCESS};
    }
    case 12: {
        Canary f1(ZZ_VERIFY_FIELD1_SIZE), f2(ZZ_CHK_FIELD2_SIZE), f3(ZZ_CHK_FIELD3_SIZE), f4(ZZ_CHK_FIELD4_SIZE),
            f5(ZZ_CHKPF_FIELD5_SIZE), f6(ZZ_CHKPF_FIELD6_SIZE), a(ZZ_BLOCK_MAX_SIZE), b(ZZ_BLOCK_MAX_SIZE);
        CanaryValue<unsigned> aLen, bLen;
        const int r = SDT_ReadChkCodePF(h, request.get(), f1.chars(), f2.get(), f3.get(), f4.get(), f5.get(), f6.get(),
                                        a.get(), &aLen.value, b.get(), &bLen.value);
        if (r == ZZ_SW_SUCCESS) {
            FUZZ_CHECK(fieldsFromReply(reply, 0, {&f1, &f2, &f3, &f4, &f5, &f6}), "check code fields");
            const size_t fixed = ZZ_VERIFY_FIELD1_SIZE + ZZ_CHK_FIELD2_SIZE + ZZ_CHK_FIELD3_SIZE + ZZ_CHK_FIELD4_SIZE +
                                 ZZ_CHKPF_FIELD5_SIZE + ZZ_CHKPF_FIELD6_SIZE;
            const unsigned na = reply.be16(fixed), nb = reply.be16(fixed + 2);
            FUZZ_CHECK(blockFromReply(reply, fixed + 4, na, a, aLen.value), "block A");
            FUZZ_CHECK(blockFromReply(reply, fixed + 4 + na, nb, b, bLen.value), "block B");
        } else {
            FUZZ_CHECK(fieldsUntouched({&f1, &f2, &f3, &f4, &f5, &f6, &a, &b}) && aLen.untouched() && bLen.untouched(),
                       "check code with blocks written on %d", r);
        }
        return {r, true, false, ZZ_SW_SUCCESS};
    }
    case 15:
    case 16: {
        // The block reads without an export, run as an export would: under the handle's lock.
        Canary out(SDT_BLOCK_AREA_SIZE);
        CanaryValue<unsigned> len;
        const int r = SDT_Guarded(h, [&](SDTDeviceHandle* d) {
            return which == 15 ? CCommHelper::SDT_ReadNewAppMsg(d, out.get(), &len.value, 0)
                               : CCommHelper::SDT_ReadCardManage(d, out.get(), 0);
        });
        const unsigned n = unsigned(reply.dataLen());
        if (r == ZZ_SW_SUCCESS)
            FUZZ_CHECK(n <= SDT_BLOCK_AREA_SIZE && reply.dataEqual(0, out.get(), n) && out.untouched(n) &&
                           (which == 16 ? len.untouched() : len.value == n),
                       "block read");
        else
            FUZZ_CHECK(out.untouched() && len.untouched(), "block read written on %d", r);
        return {r, true, false, ZZ_SW_SUCCESS};
    }
    default: { // 13, 14
        const bool gender = which == 13;
        // Mostly the right item; now and then any other.
        const uint8_t item = arg & 0x80 ? arg : gender ? ZZ_ITEM_GENDER : ZZ_ITEM_BIRTHDATE;
        Canary value(gender ? ZZ_GENDER_VALUE_SIZE : ZZ_BIRTHDATE_VALUE_SIZE);
        Canary f1(ZZ_VERIFY_FIELD1_SIZE), f2(gender ? ZZ_GENDER_FIELD2_SIZE : ZZ_BIRTHDATE_FIELD2_SIZE),
            f3(ZZ_CHECK_FIELD3_SIZE), f4(ZZ_CHECK_FIELD4_SIZE);
        const int r =
            gender ? SDT_CheckGender(h, request.get(), item, value.get(), f1.chars(), f2.get(), f3.get(), f4.get())
                   : SDT_CheckBirthdate(h, request.get(), item, value.get(), f1.chars(), f2.get(), f3.get(), f4.get());
        if (r == ZZ_SW_SUCCESS)
            FUZZ_CHECK(fieldsFromReply(reply, 0, {&f1, &f2, &f3, &f4}), "field check fields");
        else
            FUZZ_CHECK(fieldsUntouched({&f1, &f2, &f3, &f4}), "field check written on %d", r);
        const bool rightItem = item == (gender ? ZZ_ITEM_GENDER : ZZ_ITEM_BIRTHDATE);
        FUZZ_CHECK(rightItem == (r != ZZ_ERR_ITEM), "item %u gave %d", item, r);
        return {r, true, true, ZZ_SW_SUCCESS};
    }
    }
}
constexpr unsigned kCommands = 17;

// The result a reader that sends the whole reply at once must give. `reply` starts after
// the `noise` bytes that came before its first AA.
void checkOutcome(const Reply& reply, size_t noise, const Call& call)
{
    const int r = call.result;
    if (noise > size_t(FRAME_MAX_NOISE_BYTES) || (reply.size == 0 && noise > 0)) {
        FUZZ_CHECK(r == ZZ_EXCHANGE_BAD_REPLY, "%zu bytes of noise gave %d", noise, r);
        return;
    }
    if (reply.size < 7 || std::memcmp(reply.frame, kPreamble, 5) != 0) {
        FUZZ_CHECK(r == (reply.size < 7 ? ZZ_EXCHANGE_NO_REPLY : ZZ_EXCHANGE_BAD_REPLY), "%zu bytes gave %d",
                   reply.size, r);
        return;
    }
    const int declared = reply.at(5) << 8 | reply.at(6);
    // Every reply carries at least the status and the checksum: a header that declares less
    // is refused as soon as it is in, whatever follows.
    if (declared < 4) {
        FUZZ_CHECK(r == ZZ_EXCHANGE_BAD_REPLY, "a declared length of %d gave %d", declared, r);
        return;
    }
    const size_t frameLen = size_t(declared) + 7;
    if (frameLen > ZZ_RECV_BUFFER_SIZE || reply.size < frameLen) {
        FUZZ_CHECK(r == ZZ_EXCHANGE_NO_REPLY, "a frame of %zu bytes, %zu sent, gave %d", frameLen, reply.size, r);
        return;
    }
    const size_t checksumAt = 10 + size_t(reply.dataLen());
    uint8_t x = 0;
    for (size_t i = 5; i < checksumAt; ++i)
        x ^= reply.at(i);
    if (x != reply.at(checksumAt)) {
        FUZZ_CHECK(r == ZZ_ERR_CHECKSUM, "a wrong checksum gave %d", r);
        return;
    }
    const int sw3 = reply.at(9);
    FUZZ_CHECK(r == sw3 || (r == ZZ_ERR_REPLY_LAYOUT && sw3 == call.success), "status 0x%02X gave %d", sw3, r);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One handle for the whole run, owning its channel (never closed).
    static ReplayChannel& channel = *new ReplayChannel;
    static auto* const handle = static_cast<SDTDeviceHandle*>(SDT_AdoptChannel(&channel, SDT_CHANNEL_SERIAL));
    if (handle == nullptr)
        std::abort();

    FuzzInput in(data, size);
    const unsigned which = in.byte() % kCommands;
    const uint8_t mode = in.byte();
    ReplayChannel::Script script;
    script.kind = mode & 1 ? ReplayChannel::Kind::Usb : ReplayChannel::Kind::Serial;
    const uint8_t writeBits = (mode >> 1) & 3;
    script.write = writeBits == 3   ? ReplayChannel::WriteMode::Nothing
                   : writeBits == 2 ? ReplayChannel::WriteMode::Partial
                                    : ReplayChannel::WriteMode::Whole;
    script.pauses = (mode & 8) != 0;
    script.maxPiece = 1u << std::min(mode >> 4, 13);
    vclock::reset(in.u32());
    script.pieceSeed = in.u16();
    const uint8_t arg = in.byte();
    script.reply = in.rest();
    script.replySize = in.restSize();
    channel.load(script);
    handle->channelKind = script.kind == ReplayChannel::Kind::Usb ? SDT_CHANNEL_USB : SDT_CHANNEL_SERIAL;

    // The exchange skips what comes before a frame's first byte: the reply starts there.
    const size_t noise = size_t(std::find(script.reply, script.reply + script.replySize, kPreamble[0]) - script.reply);
    const Reply reply{script.reply + noise, script.replySize - noise};
    const Call call = runCommand(handle, which, arg, reply);
    const int r = call.result;

    const bool status = r >= 0 && r <= 0xFF; // the reply's SW3, the checksum code or an exchange code
    const bool layout = call.copiesOut && r == ZZ_ERR_REPLY_LAYOUT;
    const bool item = call.checksItem && r == ZZ_ERR_ITEM;
    FUZZ_CHECK(status || layout || item, "command %u returned %d", which, r);
    if (layout)
        FUZZ_CHECK(reply.at(9) == call.success, "layout refused on status 0x%02X", reply.at(9));
    if (item) {
        FUZZ_CHECK(channel.writes() == 0, "a refused item was sent");
        return 0;
    }
    FUZZ_CHECK(channel.writes() == 1, "%d writes for one command", channel.writes());
    if (script.write == ReplayChannel::WriteMode::Nothing) {
        FUZZ_CHECK(r == ZZ_EXCHANGE_NOT_SENT && channel.reads() == 0, "nothing sent gave %d after %d reads", r,
                   channel.reads());
        return 0;
    }
    // A reader may answer with status 3 itself: the codes share one range.
    FUZZ_CHECK(r != ZZ_EXCHANGE_NOT_SENT || reply.at(9) == ZZ_EXCHANGE_NOT_SENT, "a frame that went out gave %d", r);
    if (script.write == ReplayChannel::WriteMode::Whole)
        checkFrameSent(channel);
    // A serial port keeps what follows a frame it takes for the next command: reads stop at
    // the frame's declared end, or at 512 bytes while the header is not yet in. Any other
    // reply is let run out: without pauses the line is quiet only once all of it has come.
    if (script.kind == ReplayChannel::Kind::Serial) {
        const size_t declared = size_t(reply.at(5) << 8 | reply.at(6));
        const size_t frameLen = declared + 7;
        const bool taken = noise <= size_t(FRAME_MAX_NOISE_BYTES) && reply.size >= 7 &&
                           std::memcmp(reply.frame, kPreamble, 5) == 0 && declared >= 4 &&
                           frameLen <= ZZ_RECV_BUFFER_SIZE;
        const size_t read = script.replySize - channel.replyLeft();
        // A frame that trickles in with pauses may miss its deadline: then it is refused as
        // no reply and the line drained, past the frame's end too.
        const bool overdue = script.pauses && r == ZZ_EXCHANGE_NO_REPLY;
        if (taken && !overdue)
            FUZZ_CHECK(read <= noise + std::max<size_t>(frameLen, 512), "%zu bytes read for a frame of %zu", read,
                       frameLen);
        else if (!script.pauses)
            FUZZ_CHECK(channel.replyLeft() == 0, "%zu bytes of a refused reply left on the line", channel.replyLeft());
    }
    // Without pauses the reader never falls silent, so the reply alone decides the result.
    if (!script.pauses && (script.kind == ReplayChannel::Kind::Serial || script.replySize <= ZZ_RECV_BUFFER_SIZE))
        checkOutcome(reply, noise, call);
    return 0;
}
