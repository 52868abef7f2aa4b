// SPDX-License-Identifier: Apache-2.0
#include "soak_commands.h"

#include "card_model.h"
#include "icc_commands.h"
#include "sdt_wire.h"
#include "soak_faults.h"
#include "zuzarizez.h"

#include <algorithm>

namespace zzsoak {

// Holds the tables of library calls the soak issues and judges the results they give. commandsFor
// joins the SDT rows with the card-module rows when the line is serial; a row carries its call,
// its success code and the family whose rules apply to its result. The caller fills an Outputs,
// hands it to run, and then asks documented and possible about the code. The tables are
// function-local statics that are only read after construction.
static_assert(Outputs::kBufSize >= ZZ_BLOCK_MAX_SIZE && Outputs::kBufSize >= ZZ_SAM_CERT_MAX_SIZE,
              "an output buffer must hold what the largest command writes");

// Refills every buffer and word, even those the next command does not take. operator== compares
// the whole struct, so two successes match only if the bytes past the reply still hold the same
// fill in both.
void Outputs::fill()
{
    for (auto& b : bufs)
        b.fill(kFill);
    words.fill(kWordFill);
}

bool Outputs::untouched() const
{
    for (const auto& b : bufs)
        if (std::any_of(b.begin(), b.end(), [](uint8_t x) { return x != kFill; }))
            return false;
    return std::all_of(words.begin(), words.end(), [](uint32_t w) { return w == kWordFill; });
}

namespace {

// Index 0 to 2, not checked; the pointer gives kBufSize writable bytes that stay owned by `o`.
unsigned char* buf(Outputs& o, int i)
{
    return o.bufs[size_t(i)].data();
}
// Hands out a uint32_t as unsigned, which compiles only where the two are the same type.
unsigned* len(Outputs& o, int i)
{
    return &o.words[size_t(i)];
}

// SDT_StartFindIDCard has its own success code, so success must be tested against Command::success
// and not a shared constant. It and SDT_SelectIDCard pass null for their output and leave Outputs
// at its fill, which then compares equal on success.
const std::vector<Command>& sdtCommands()
{
    static const std::vector<Command> table = {
        {"SDT_GetSAMStatus", ZZ_FAMILY_SDT, ZZ_SW_SUCCESS, false,
         [](void* h, Outputs&) { return SDT_GetSAMStatus(h); }},
        {"SDT_GetSAMID", ZZ_FAMILY_SDT, ZZ_SW_SUCCESS, true,
         [](void* h, Outputs& o) { return SDT_GetSAMID(h, buf(o, 0)); }},
        {"SDT_GetSAMIDToStr", ZZ_FAMILY_SDT, ZZ_SW_SUCCESS, true,
         [](void* h, Outputs& o) { return SDT_GetSAMIDToStr(h, reinterpret_cast<char*>(buf(o, 0))); }},
        {"SDT_GetSAMCert", ZZ_FAMILY_SDT, ZZ_SW_SUCCESS, true,
         [](void* h, Outputs& o) { return SDT_GetSAMCert(h, buf(o, 0), len(o, 0)); }},
        {"SDT_StartFindIDCard", ZZ_FAMILY_SDT, ZZ_SW_CARD_FOUND, true,
         [](void* h, Outputs&) { return SDT_StartFindIDCard(h, nullptr); }},
        {"SDT_SelectIDCard", ZZ_FAMILY_SDT, ZZ_SW_SUCCESS, true,
         [](void* h, Outputs&) { return SDT_SelectIDCard(h, nullptr); }},
        {"SDT_ReadBaseMsg", ZZ_FAMILY_SDT, ZZ_SW_SUCCESS, true,
         [](void* h, Outputs& o) { return SDT_ReadBaseMsg(h, buf(o, 0), len(o, 0), buf(o, 1), len(o, 1)); }},
        {"SDT_ReadBaseFPMsg", ZZ_FAMILY_SDT, ZZ_SW_SUCCESS, true,
         [](void* h, Outputs& o) {
             return SDT_ReadBaseFPMsg(h, buf(o, 0), len(o, 0), buf(o, 1), len(o, 1), buf(o, 2), len(o, 2));
         }},
    };
    return table;
}

// copiesData is set in these rows, but documented and possible do not consult it for this family.
const std::vector<Command>& moduleCommands()
{
    static const std::vector<Command> table = {
        {"VYMF_GetDevNum", ZZ_FAMILY_MCARD, ZZ_MF_OK, true,
         [](void* h, Outputs& o) { return VYMF_GetDevNum(h, buf(o, 0), buf(o, 1)); }},
        {"VYMF_GetDevVersionNum", ZZ_FAMILY_MCARD, ZZ_MF_OK, true,
         [](void* h, Outputs& o) { return VYMF_GetDevVersionNum(h, buf(o, 0)); }},
        {"VYMF_AntiCard", ZZ_FAMILY_MCARD, ZZ_MF_OK, true,
         [](void* h, Outputs& o) { return VYMF_AntiCard(h, buf(o, 0), len(o, 0)); }},
        {"VYMF_ReadIDCardSnr", ZZ_FAMILY_MCARD, ZZ_MF_OK, true,
         [](void* h, Outputs& o) { return VYMF_ReadIDCardSnr(h, reinterpret_cast<char*>(buf(o, 0))); }},
    };
    return table;
}

// Searches int and uint8_t lists alike. The elements are promoted to int before comparing, so
// 0x111 does not match a byte 0x11 and a negative code matches no byte.
template <typename Set>
bool contains(const Set& set, int code)
{
    return std::find(set.begin(), set.end(), code) != set.end();
}

// The union of what the library reports about the exchange, what the reader answers by itself and
// what the mix injects. A status newly added to the reader must be listed here, or the soak counts
// it as impossible; injected ones come in through the shared list.
bool possibleSdt(const Command& c, int code)
{
    static const std::vector<int> exchange = {ZZ_ERR_HANDLE, ZZ_ERR_CHECKSUM, ZZ_EXCHANGE_NO_REPLY,
                                              ZZ_EXCHANGE_NOT_SENT, ZZ_EXCHANGE_BAD_REPLY};
    static const std::vector<int> readerStatuses = {zzemu::kSwChecksumError, zzemu::kSwLengthError,
                                                    zzemu::kSwCommandError,  zzemu::kSwFindFailed,
                                                    zzemu::kSwSelectFailed,  zzemu::kSwReadFailed};
    // Success is admitted through the command's own code, so another command's success status does
    // not pass merely for being a success.
    if (code == c.success || contains(exchange, code) || contains(readerStatuses, code))
        return true;
    if (c.copiesData && code == ZZ_ERR_REPLY_LAYOUT)
        return true;
    return contains(kInjectedSdtStatuses, code);
}

// Module failure codes arrive negated: -20 is turned back into 20, which is 0x14 in
// kInjectedModuleCodes, so it passes. A positive code becomes negative and matches neither byte
// list.
bool possibleModule(int code)
{
    static const std::vector<int> own = {ZZ_MF_OK,          ZZ_ERR_HANDLE,      ZZ_MF_ERR_ARG,  ZZ_MF_ERR_BUFFER,
                                         ZZ_MF_ERR_PARTIAL, ZZ_MF_ERR_NO_REPLY, ZZ_MF_ERR_SEND, ZZ_MF_ERR_BCC,
                                         ZZ_MF_ERR_NO_DATA, ZZ_MF_ERR_KEY,      ZZ_MF_ERR_USB};
    static const std::vector<uint8_t> moduleCodes = {zzemu::kIcNoCard,       zzemu::kIcKeyWrong,
                                                     zzemu::kIcBadBlock,     zzemu::kIcBadFrame,
                                                     zzemu::kIcBadParameter, zzemu::kIcUnknownCommand};
    // -n: the module's failure code n.
    return contains(own, code) || contains(moduleCodes, -code) || contains(kInjectedModuleCodes, -code);
}

} // namespace

// Returns a copy, which the caller must keep alive as long as the workers that hold a reference to
// it.
std::vector<Command> commandsFor(bool serial)
{
    std::vector<Command> all = sdtCommands();
    if (serial)
        all.insert(all.end(), moduleCommands().begin(), moduleCommands().end());
    return all;
}

// Tests ranges, not lists: an SDT status no reader here sends still passes, and possible is what
// narrows it down. For the card module, -255 is the lowest code accepted and -256 fails.
bool documented(const Command& c, int code)
{
    if (c.family == ZZ_FAMILY_SDT)
        return (code >= 0 && code <= 0xFF) || code == ZZ_ERR_HANDLE || (c.copiesData && code == ZZ_ERR_REPLY_LAYOUT);
    return code >= -0xFF && code <= ZZ_MF_OK; // ZZ_MF_OK, the ZZ_MF_ codes, -1, module codes
}

bool possible(const Command& c, int code)
{
    return c.family == ZZ_FAMILY_SDT ? possibleSdt(c, code) : possibleModule(code);
}

} // namespace zzsoak
