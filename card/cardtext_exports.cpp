// SPDX-License-Identifier: Apache-2.0
// C exports of the card text layouts: the same decoding as the Java natives, into records.
#include "card/cardtext.h"
#include "support/c_boundary.h"
#include "zuzarizez.h"

#include <cstddef>
#include <initializer_list>

namespace {

// Callers size their blocks by the public constant, while `usable` tests against the internal one;
// if they differed, blocks of the documented size could be refused or read too far.
static_assert(ZZ_TEXT_MIN_SIZE == CARD_TEXT_MIN_SIZE, "public and internal block sizes differ");
// The two formulas are compared at one sample length, 7 characters, where the internal one gives
// 22 bytes.
static_assert(ZZ_TEXT_FIELD_SIZE(7) == cardTextFieldSize(7), "public and internal field sizes differ");

// The public records are written out by hand; this holds them to the layout tables.
template <int N>
constexpr bool recordFits(const CardTextField (&fields)[N], std::initializer_list<size_t> sizes)
{
    // Compared first, so that `k` below cannot run past the table when the list is longer.
    if (sizes.size() != static_cast<size_t>(N))
        return false;
    int k = 0;
    for (size_t size : sizes)
        if (size != static_cast<size_t>(cardTextFieldSize(fields[k++].chars)))
            return false;
    // Only sizes are compared, in table order. Two members of equal size listed the wrong way
    // round, such as two 25-byte dates, still pass, so the order of the lists below needs care.
    return true;
}

// Each size is 3 * chars + 1: the name's 15 characters need 46 bytes, the address's 35 need 106
// and the number's 18 need 55.
static_assert(recordFits(CN_FIELDS,
                         {sizeof(ZZ_CNText::name), sizeof(ZZ_CNText::sex), sizeof(ZZ_CNText::nation),
                          sizeof(ZZ_CNText::birthDate), sizeof(ZZ_CNText::address), sizeof(ZZ_CNText::idNumber),
                          sizeof(ZZ_CNText::authority), sizeof(ZZ_CNText::validFrom), sizeof(ZZ_CNText::validTo)}),
              "ZZ_CNText does not match the CN layout");
// This layout has no ethnic group and ends with two fields of its own: 9 characters in 28 bytes
// and 2 characters in 7.
static_assert(recordFits(GAT_FIELDS,
                         {sizeof(ZZ_GATText::name), sizeof(ZZ_GATText::sex), sizeof(ZZ_GATText::birthDate),
                          sizeof(ZZ_GATText::address), sizeof(ZZ_GATText::idNumber), sizeof(ZZ_GATText::authority),
                          sizeof(ZZ_GATText::validFrom), sizeof(ZZ_GATText::validTo), sizeof(ZZ_GATText::passNumber),
                          sizeof(ZZ_GATText::issueCount)}),
              "ZZ_GATText does not match the GAT layout");
// The English name is the longest field of the three layouts: 60 characters in 181 bytes. The last
// member repeats the card-type character, which this layout's table includes.
static_assert(recordFits(PRP_FIELDS,
                         {sizeof(ZZ_PRPText::englishName), sizeof(ZZ_PRPText::sex), sizeof(ZZ_PRPText::permitNumber),
                          sizeof(ZZ_PRPText::country), sizeof(ZZ_PRPText::chineseName), sizeof(ZZ_PRPText::issueDate),
                          sizeof(ZZ_PRPText::validTo), sizeof(ZZ_PRPText::birthDate), sizeof(ZZ_PRPText::version),
                          sizeof(ZZ_PRPText::authorityCode), sizeof(ZZ_PRPText::cardType)}),
              "ZZ_PRPText does not match the PRP layout");

// The check that the dump functions leave to their callers. A longer block is accepted and its
// extra bytes are ignored; a refused call leaves the output record untouched.
bool usable(const unsigned char* text, int textLen, const void* out)
{
    return text != nullptr && out != nullptr && textLen >= CARD_TEXT_MIN_SIZE;
}

} // namespace

extern "C" {

// `cardType` must have room for 4 bytes: up to 3 of UTF-8 and the terminator. The character is
// handed over untrimmed and without asking whether a layout exists for it, so success does not
// mean a known card.
static int decodeCardType(const unsigned char* text, int textLen, char* cardType)
{
    if (!usable(text, textLen, cardType))
        return ZZ_TEXT_ERR_PARAM;
    getCardType(text, cardType);
    return ZZ_TEXT_OK;
}

ZZ_API int SDT_DecodeCardType(const unsigned char* text, int textLen, char* cardType)
{
    return ZZ_NoThrow(ZZ_ERR_INTERNAL, [&] { return decodeCardType(text, textLen, cardType); });
}

static int decodeCN(const unsigned char* text, int textLen, ZZ_CNText* out)
{
    if (!usable(text, textLen, out))
        return ZZ_TEXT_ERR_PARAM;
    // dumpCN writes CN_FIELDS[k] through the k-th pointer, so this order must be the table's. The
    // static_assert above checks its own list, not this one: a longer field sent to a shorter
    // member would overrun it.
    char* const fields[CN_FIELD_COUNT] = {out->name,     out->sex,       out->nation,    out->birthDate, out->address,
                                          out->idNumber, out->authority, out->validFrom, out->validTo};
    // The sizes are not asked for, so the record carries no lengths; a field holding U+0000 reads
    // as a C string only up to there.
    dumpCN(text, fields);
    return ZZ_TEXT_OK;
}

ZZ_API int SDT_DecodeCNText(const unsigned char* text, int textLen, ZZ_CNText* out)
{
    return ZZ_NoThrow(ZZ_ERR_INTERNAL, [&] { return decodeCN(text, textLen, out); });
}

// Any block that is long enough is decoded as this layout. The caller chooses the function, for
// instance by what SDT_DecodeCardType gave.
static int decodeGAT(const unsigned char* text, int textLen, ZZ_GATText* out)
{
    if (!usable(text, textLen, out))
        return ZZ_TEXT_ERR_PARAM;
    // In GAT_FIELDS order. The birth date comes third here, directly after the sex, where the CN
    // record has the nation.
    char* const fields[GAT_FIELD_COUNT] = {out->name,       out->sex,       out->birthDate, out->address,
                                           out->idNumber,   out->authority, out->validFrom, out->validTo,
                                           out->passNumber, out->issueCount};
    dumpGAT(text, fields);
    return ZZ_TEXT_OK;
}

ZZ_API int SDT_DecodeGATText(const unsigned char* text, int textLen, ZZ_GATText* out)
{
    return ZZ_NoThrow(ZZ_ERR_INTERNAL, [&] { return decodeGAT(text, textLen, out); });
}

// Works as decodeCN does, but the same offsets mean other fields: the characters at 122 are the
// permit number here and the ID number in the other two layouts.
static int decodePRP(const unsigned char* text, int textLen, ZZ_PRPText* out)
{
    if (!usable(text, textLen, out))
        return ZZ_TEXT_ERR_PARAM;
    // In PRP_FIELDS order, which is the block's own: the Chinese name is fifth and the birth date
    // eighth. decoded_card.cpp shows the same fields in another order.
    char* const fields[PRP_FIELD_COUNT] = {out->englishName, out->sex,           out->permitNumber, out->country,
                                           out->chineseName, out->issueDate,     out->validTo,      out->birthDate,
                                           out->version,     out->authorityCode, out->cardType};
    dumpPRP(text, fields);
    return ZZ_TEXT_OK;
}

ZZ_API int SDT_DecodePRPText(const unsigned char* text, int textLen, ZZ_PRPText* out)
{
    return ZZ_NoThrow(ZZ_ERR_INTERNAL, [&] { return decodePRP(text, textLen, out); });
}

} // extern "C"
