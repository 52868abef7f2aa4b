// SPDX-License-Identifier: Apache-2.0
// The IC-card module's thirteen commands, one handler each.
#include "icc_commands.h"

#include <algorithm>
#include <functional>
#include <map>

namespace zzemu {

namespace {

using Data = std::vector<uint8_t>;
using Handler = std::function<IcReply(IcModule&, const Data&)>;

constexpr uint8_t kReqa = 0x26;
constexpr uint8_t kWupa = 0x52;
constexpr size_t kBlockHead = 9; // mode, count, block, key

// The failure code travels as the reply's only data byte.
IcReply fail(uint8_t code)
{
    return IcReply{kIcStatusFailure, {code}};
}
IcReply ok(Data data = {})
{
    return IcReply{kIcStatusOk, std::move(data)};
}

void putLe32(Data& d, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d.push_back(uint8_t(v >> (8 * i)));
}

// REQA wakes only cards that are not halted, WUPA every card in the field.
bool answersRequest(IcCard& card, uint8_t request)
{
    if (!card.present || (card.halted && request != kWupa))
        return false;
    // Waking lasts: with halted cleared, the block commands and 0x04 work again until the next
    // 0x06.
    card.halted = false;
    return true;
}

// Checks that a card can take a block command and the command's head; on success `first`
// and `count` give the run.
bool blockRun(const IcCard& card, const Data& d, unsigned& first, unsigned& count, IcReply& error)
{
    // Callers check the length first, because the head is indexed here up to d[8]. Presence and
    // halt decide whether the card answers; the selected flag is not consulted.
    if (!card.present || card.halted) {
        error = fail(kIcNoCard);
        return false;
    }
    first = d[2];
    count = d[1];
    // The sum is taken in unsigned, so it cannot wrap at 256: first 253 with count 3 ends at block
    // 255 and passes, first 254 with count 3 gives 257 and is refused.
    if (count < 1 || count > 4 || first + count > IcCard::kBlocks) {
        error = fail(kIcBadBlock);
        return false;
    }
    // A run may cross into another group, and the one key given must open each group it touches:
    // first 3 with count 2 needs the keys of groups 0 and 1 to be equal to it. The whole run is
    // checked before a caller touches a block, so a refused write changes nothing.
    for (unsigned b = first; b < first + count; ++b) {
        if (!std::equal(d.begin() + 3, d.begin() + kBlockHead, card.keys[IcCard::groupOf(b)].begin())) {
            error = fail(kIcKeyWrong);
            return false;
        }
    }
    return true;
}

// The reply data is the serial, low byte first, then 16 bytes for each block, so a run of four
// gives 4 + 64 = 68 bytes.
IcReply readBlocks(IcModule& m, const Data& d)
{
    IcCard& card = m.card;
    if (d.size() != kBlockHead)
        return fail(kIcBadParameter);
    unsigned first = 0, count = 0;
    IcReply error;
    if (!blockRun(card, d, first, count, error))
        return error;
    Data out;
    putLe32(out, card.serial);
    for (unsigned b = first; b < first + count; ++b)
        out.insert(out.end(), card.blocks[b].begin(), card.blocks[b].end());
    return ok(out);
}

IcReply writeBlocks(IcModule& m, const Data& d)
{
    IcCard& card = m.card;
    // At least one byte to write must follow the nine of the head.
    if (d.size() <= kBlockHead)
        return fail(kIcBadParameter);
    unsigned first = 0, count = 0;
    IcReply error;
    if (!blockRun(card, d, first, count, error))
        return error;
    const size_t n = d.size() - kBlockHead;
    // Fewer bytes than the run holds are accepted, and the rest of the run keeps its contents.
    // With count 2 up to 32 bytes fit; 20 bytes fill the first block and the first four bytes of
    // the second.
    if (n > count * IcCard::kBlockSize)
        return fail(kIcBadParameter);
    // Byte 20 lands in block first + 1 at offset 4. The limit on n keeps the index inside the run
    // whose keys were checked.
    for (size_t i = 0; i < n; ++i)
        card.blocks[first + i / IcCard::kBlockSize][i % IcCard::kBlockSize] = d[kBlockHead + i];
    Data out;
    putLe32(out, card.serial);
    return ok(out);
}

// Bank card digits packed two a byte, high nibble first, an odd count padded with F.
Data packDigits(const std::string& digits)
{
    // The digit count goes first, so the receiver can tell the padding from a digit: 19 digits
    // give 0x13 and ten packed bytes, the last one 0x3F when the number ends in 3. Only the
    // characters 0 to 9 pack correctly.
    Data out{uint8_t(digits.size())};
    for (size_t i = 0; i < digits.size(); i += 2) {
        uint8_t hi = uint8_t(digits[i] - '0');
        uint8_t lo = i + 1 < digits.size() ? uint8_t(digits[i + 1] - '0') : 0x0F;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return out;
}

const std::map<uint8_t, Handler>& handlers()
{
    // Built on the first call and shared from then on. Handlers get the module by reference, so
    // what one command changes, such as a halt or a new device number, is seen by the next.
    static const std::map<uint8_t, Handler> table = {
        {0x82,
         [](IcModule& m, const Data& d) {
             // The size test comes first so that d[0] and d[1] are read only when they exist.
             if (d.size() != 2 + m.devNum.size() || d[0] != 0xCC || d[1] != 0xCC)
                 return fail(kIcBadParameter);
             std::copy(d.begin() + 2, d.end(), m.devNum.begin());
             return ok();
         }},
        {0x83,
         [](IcModule& m, const Data&) {
             Data out{m.devNumLead};
             out.insert(out.end(), m.devNum.begin(), m.devNum.end());
             return ok(out);
         }},
        {0x86, [](IcModule& m, const Data&) { return ok(Data(m.version.begin(), m.version.end())); }},
        {0x03,
         [](IcModule& m, const Data& d) {
             if (d.size() != 1 || (d[0] != kReqa && d[0] != kWupa))
                 return fail(kIcBadParameter);
             if (!answersRequest(m.card, d[0]))
                 return fail(kIcNoCard);
             // Low byte first: type 0x0004 is sent as 04 00.
             return ok({uint8_t(m.card.type), uint8_t(m.card.type >> 8)});
         }},
        {0x04,
         [](IcModule& m, const Data&) {
             if (!m.card.present || m.card.halted)
                 return fail(kIcNoCard);
             // For serial 0x9A7C3E15 the reply data is CD 15 3E 7C 9A: the XOR of the four bytes,
             // then the serial from its low byte up.
             Data out{m.card.serialCheck()};
             putLe32(out, m.card.serial);
             return ok(out);
         }},
        {0x05,
         [](IcModule& m, const Data& d) {
             if (d.size() != 4)
                 return fail(kIcBadParameter);
             // The top byte is widened before its shift, because a value of 0x80 or more shifted
             // by 24 would reach the sign bit of an int.
             const uint32_t serial = uint32_t(d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24);
             // A serial that is not this card's gets the same answer as an empty field.
             if (!m.card.present || m.card.halted || serial != m.card.serial)
                 return fail(kIcNoCard);
             m.card.selected = true;
             Data out;
             putLe32(out, m.card.selectAnswer);
             return ok(out);
         }},
        {0x06,
         [](IcModule& m, const Data&) {
             if (!m.card.present)
                 return fail(kIcNoCard);
             // From here 0x04, 0x05 and the block commands answer kIcNoCard until 0x03 or 0x25
             // arrives with kWupa.
             m.card.halted = true;
             m.card.selected = false;
             return ok();
         }},
        {0x20, readBlocks},
        {0x21, writeBlocks},
        {0x25,
         [](IcModule& m, const Data& d) {
             // The option byte is the module's own; this model accepts 0 and 1 alike.
             if (d.size() != 2 || (d[0] != kReqa && d[0] != kWupa) || d[1] > 1)
                 return fail(kIcBadParameter);
             // Wakes the card as 0x03 does, but answers with the check byte and serial instead of
             // the type.
             if (!answersRequest(m.card, d[0]))
                 return fail(kIcNoCard);
             Data out{m.card.serialCheck()};
             putLe32(out, m.card.serial);
             return ok(out);
         }},
        {0x26,
         [](IcModule& m, const Data&) {
             if (!m.idCard.present)
                 return fail(kIcNoCard);
             return ok(Data(m.idCard.serial.begin(), m.idCard.serial.end()));
         }},
        {0x29,
         [](IcModule& m, const Data& d) {
             // Comparing whole vectors checks length and values at once.
             if (d != Data{0x26, 0x00})
                 return fail(kIcBadParameter);
             if (!m.idCard.present)
                 return fail(kIcNoCard);
             return ok(m.idCard.dnCode);
         }},
        {0x27,
         [](IcModule& m, const Data& d) {
             if (d != Data{0x24, 0x00})
                 return fail(kIcBadParameter);
             if (!m.bankCardPresent)
                 return fail(kIcNoCard);
             return ok(packDigits(m.bankCardNumber));
         }},
    };
    return table;
}

} // namespace

std::vector<uint8_t> buildIcFrame(uint8_t cmd, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> f;
    f.reserve(data.size() + 6);
    // LEN counts the command or status byte as well as the data, and being one byte it can
    // describe at most 254 data bytes. A failure with code 0x14 becomes AA 00 02 01 14 17 BB.
    for (uint8_t b : {uint8_t(0xAA), uint8_t(0x00), uint8_t(data.size() + 1), cmd})
        f.push_back(b);
    f.insert(f.end(), data.begin(), data.end());
    uint8_t bcc = 0;
    // The BCC starts after the AA and is finished before the two closing bytes are appended, so it
    // covers 00, LEN, CMD and the data.
    for (size_t i = 1; i < f.size(); ++i)
        bcc ^= f[i];
    f.push_back(bcc);
    f.push_back(0xBB);
    return f;
}

IcReply answerIcCommand(IcModule& module, uint8_t cmd, const std::vector<uint8_t>& data)
{
    auto it = handlers().find(cmd);
    if (it == handlers().end())
        return fail(kIcUnknownCommand);
    return it->second(module, data);
}

std::vector<OutChunk> answerIcFrame(IcModule& module, const std::vector<uint8_t>& frame, bool bccOk, FaultPlan& faults)
{
    // A module never acts on a corrupted command.
    IcReply reply;
    if (!bccOk)
        reply = fail(kIcBadFrame);
    else if (frame.size() < 6) // LEN 0: not even a command byte
        reply = fail(kIcBadParameter);
    else
        reply = answerIcCommand(module, frame[3], Data(frame.begin() + 4, frame.end() - 2));
    // The fault is taken after the command has run, so it spoils the reply but not the command's
    // effect: a write whose reply is silenced has still changed the card.
    const Fault f = faults.next();
    // Replaced before the frame is built, so this reply carries a correct LEN and BCC.
    if (f.kind == FaultKind::FailStatus)
        reply = IcReply{f.status, f.extra};
    std::vector<uint8_t> bytes = buildIcFrame(reply.status, reply.data);
    // The BCC is the last byte but one, in front of the BB.
    return applyFault(f, bytes, bytes.size() - 2, -1);
}

} // namespace zzemu
