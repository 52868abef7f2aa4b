// SPDX-License-Identifier: Apache-2.0
// The card in the field: search, selection and the block reads.
#include "card_model.h"
#include "sdt_commands.h"

namespace zzemu {

namespace {

void putLength(std::vector<uint8_t>& out, size_t n)
{
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(n));
}

// Length row, then the blocks, one after the other.
std::vector<uint8_t> blocksReply(const std::vector<const std::vector<uint8_t>*>& blocks)
{
    std::vector<uint8_t> out;
    for (const auto* b : blocks)
        putLength(out, b->size());
    for (const auto* b : blocks)
        out.insert(out.end(), b->begin(), b->end());
    return out;
}

// A read answers only once the card has been selected, as a reader's SAM does.
template <typename F>
SdtHandler whenSelected(F&& read)
{
    return [read](VirtualReader& r, const std::vector<uint8_t>&) {
        if (!r.card.present || !r.card.selected)
            return SdtReply{kSwReadFailed, {}};
        return SdtReply{kSwSuccess, read(r.card.card)};
    };
}

} // namespace

void addCardCommands(SdtCommandTable& t)
{
    t.add(0x20, 0x01, [](VirtualReader& r, const std::vector<uint8_t>&) {
        if (!r.card.present)
            return SdtReply{kSwFindFailed, {}};
        return SdtReply{kSwCardFound, {0x00, 0x00, 0x00, 0x00}};
    });
    t.add(0x20, 0x02, [](VirtualReader& r, const std::vector<uint8_t>&) {
        if (!r.card.present)
            return SdtReply{kSwSelectFailed, {}};
        r.card.selected = true;
        return SdtReply{kSwSuccess, r.card.card.derivedBytes(0x53454C, 8)};
    });
    t.add(kCmdCardRead, 0x01, whenSelected([](const CardModel& c) { return blocksReply({&c.text, &c.photo}); }));
    t.add(kCmdCardRead, 0x10, whenSelected([](const CardModel& c) {
              return blocksReply({&c.text, &c.photo, &c.fingerprint});
          }));
    t.add(kCmdCardRead, 0x03, whenSelected([](const CardModel& c) { return c.newApp; }));
    t.add(kCmdCardRead, 0x05, whenSelected([](const CardModel& c) { return c.cardManage; }));
}

} // namespace zzemu
