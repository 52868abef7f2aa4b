// SPDX-License-Identifier: Apache-2.0
// C exports of the decoded card and its JSON.
#include "card/card_json.h"
#include "card/decoded_card.h"
#include "support/c_boundary.h"
#include "zuzarizez.h"

#include <cstring>

namespace {

bool blockOk(const unsigned char* block, int len)
{
    // A null block is accepted only with length 0. decodeCard copies the photo and fingerprint by
    // these lengths without checking them again, so the range has to be settled here.
    return len >= 0 && len <= ZZ_BLOCK_MAX_SIZE && (block != nullptr || len == 0);
}

// A card SDT_DecodeCard filled: a known layout and a field list that fits it.
bool decoded(const ZZ_Card& card)
{
    return card.layout >= ZZ_CARD_UNKNOWN && card.layout <= ZZ_CARD_FOREIGNER && card.layoutName != nullptr &&
           card.fieldCount >= 0 && card.fieldCount <= ZZ_FIELD_COUNT;
}

// cardToJson refuses a call with any bit outside this mask, so a new flag has to be added here
// before it can be used.
constexpr int KNOWN_FLAGS = ZZ_JSON_PHOTO | ZZ_JSON_FINGERPRINT | ZZ_JSON_INDENT;

} // namespace

extern "C" {

static int decodeCardExport(const unsigned char* text, int textLen, const unsigned char* photo, int photoLen,
                            const unsigned char* fingerprint, int fingerprintLen, ZZ_Card* card)
{
    // `text` is tested for null separately because blockOk lets null through with length 0. The
    // length that comes with a null fingerprint is not checked, as decodeCard then ignores it. A
    // short text is no error here: the card comes out with the unknown layout.
    if (card == nullptr || text == nullptr || !blockOk(text, textLen) || !blockOk(photo, photoLen) ||
        (fingerprint != nullptr && !blockOk(fingerprint, fingerprintLen)))
        return ZZ_TEXT_ERR_PARAM;
    decodeCard(text, textLen, photo, photoLen, fingerprint, fingerprintLen, *card);
    return ZZ_TEXT_OK;
}

ZZ_API int SDT_DecodeCard(const unsigned char* text, int textLen, const unsigned char* photo, int photoLen,
                          const unsigned char* fingerprint, int fingerprintLen, ZZ_Card* card)
{
    return ZZ_NoThrow(ZZ_ERR_INTERNAL, [&] {
        return decodeCardExport(text, textLen, photo, photoLen, fingerprint, fingerprintLen, card);
    });
}

static int cardToJson(const ZZ_Card* card, int flags, char* json, int jsonSize, int* jsonLen)
{
    // `json` must not be null even when the caller only wants the size; jsonSize 0 with a valid
    // pointer asks for it.
    if (card == nullptr || json == nullptr || jsonLen == nullptr || !decoded(*card) || (flags & ~KNOWN_FLAGS) != 0)
        return ZZ_TEXT_ERR_PARAM;
    const std::string text = cardJson(*card, flags);
    // The sign is tested first, since a negative size converted to size_t would look huge. For 100
    // bytes of JSON the buffer needs 101: with 100, jsonLen receives 101 and `json` is left
    // untouched.
    if (jsonSize < 0 || text.size() + 1 > size_t(jsonSize)) {
        *jsonLen = int(text.size() + 1);
        return ZZ_TEXT_ERR_SPACE;
    }
    // Copies the terminator too, but the length reported on success leaves it out: 100 in the
    // example above, not 101.
    std::memcpy(json, text.c_str(), text.size() + 1);
    *jsonLen = int(text.size());
    return ZZ_TEXT_OK;
}

ZZ_API int SDT_CardToJson(const ZZ_Card* card, int flags, char* json, int jsonSize, int* jsonLen)
{
    return ZZ_NoThrow(ZZ_ERR_INTERNAL, [&] { return cardToJson(card, flags, json, jsonSize, jsonLen); });
}

} // extern "C"
