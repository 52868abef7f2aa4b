// SPDX-License-Identifier: Apache-2.0
// The verification reads: check codes and the gender and birth-date checks, answered in
// their fixed layouts from the selected card.
#include "card_model.h"
#include "sdt_commands.h"

#include <algorithm>

namespace zzemu {

namespace {

constexpr size_t kRequestBytes = 16;
constexpr uint8_t kItemGender = 2;
constexpr uint8_t kItemBirthdate = 4;

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Field 1: the card's number as ASCII, space-padded to 22 bytes.
std::vector<uint8_t> cardNumber(const CardModel& c)
{
    std::vector<uint8_t> number = c.field(c.layout == CardLayout::Foreigner ? "permit_number" : "id_number");
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < number.size() && out.size() < 22; i += 2)
        out.push_back(number[i + 1] == 0 ? number[i] : '?');
    out.resize(22, ' ');
    return out;
}

// Fixed fields: the card number, the request data as sent, then fields that stand for
// what the card's security module computes from the card and the request.
std::vector<uint8_t> fixedFields(const CardModel& c, const std::vector<uint8_t>& request,
                                 const std::vector<size_t>& computed)
{
    std::vector<uint8_t> out = cardNumber(c);
    append(out, request);
    uint32_t salt = 0;
    for (uint8_t b : request)
        salt = salt * 31 + b;
    for (size_t n : computed)
        append(out, c.derivedBytes(salt++, n));
    return out;
}

template <typename F>
SdtHandler verifying(F&& answer)
{
    return [answer](VirtualReader& r, const std::vector<uint8_t>& d) {
        if (!r.card.present || !r.card.selected)
            return SdtReply{kSwReadFailed, {}};
        return answer(r.card.card, d);
    };
}

} // namespace

void addVerifyCommands(SdtCommandTable& t)
{
    t.add(kCmdCardRead, 0x1A, verifying([](const CardModel& c, const std::vector<uint8_t>& d) {
              if (d.size() != kRequestBytes)
                  return SdtReply{kSwLengthError, {}};
              return SdtReply{kSwSuccess, fixedFields(c, d, {32, 112, 64})};
          }));
    t.add(kCmdCardRead, 0x1B, verifying([](const CardModel& c, const std::vector<uint8_t>& d) {
              if (d.size() != kRequestBytes)
                  return SdtReply{kSwLengthError, {}};
              std::vector<uint8_t> out = fixedFields(c, d, {32, 112, 32, 64});
              for (const auto* block : {&c.photo, &c.fingerprint}) {
                  out.push_back(uint8_t(block->size() >> 8));
                  out.push_back(uint8_t(block->size()));
              }
              append(out, c.photo);
              append(out, c.fingerprint);
              return SdtReply{kSwSuccess, out};
          }));
    // Field 3 of a field check is 1 when the value sent equals the card's field, else 0.
    t.add(kCmdCardRead, 0x1E, verifying([](const CardModel& c, const std::vector<uint8_t>& d) {
              if (d.size() <= kRequestBytes)
                  return SdtReply{kSwLengthError, {}};
              const uint8_t item = d[kRequestBytes];
              if (item != kItemGender && item != kItemBirthdate)
                  return SdtReply{kSwCommandError, {}};
              const std::vector<uint8_t> field = c.field(item == kItemGender ? "sex" : "birth");
              if (d.size() != kRequestBytes + 1 + field.size())
                  return SdtReply{kSwLengthError, {}};
              const bool match = std::equal(field.begin(), field.end(), d.begin() + kRequestBytes + 1);
              std::vector<uint8_t> out = fixedFields(c, d, {});
              out.push_back(match ? 1 : 0);
              append(out, c.derivedBytes(uint32_t(item), 64));
              return SdtReply{kSwSuccess, out};
          }));
}

} // namespace zzemu
