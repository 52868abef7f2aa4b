// SPDX-License-Identifier: Apache-2.0
// The decoded card as JSON: the members and their order are documented in the header.
#include "card/card_json.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Packs up to three bytes into the top of a 24-bit number and cuts that into four 6-bit digits,
// with '=' for digits that no input byte reaches. The single byte 0x4D becomes 0x4D0000, whose
// first digits are 19 and 16: "TQ==".
std::string base64(const unsigned char* data, size_t size)
{
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each group of three bytes, a partial group included: 4 bytes make 2
    // groups, so 8 characters.
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        // The bytes left, not capped at 3; the tests on it keep the last group from reading past
        // the data.
        const size_t n = size - i;
        uint32_t v = uint32_t(data[i]) << 16;
        if (n > 1)
            v |= uint32_t(data[i + 1]) << 8;
        if (n > 2)
            v |= data[i + 2];
        out += DIGITS[(v >> 18) & 63];
        out += DIGITS[(v >> 12) & 63];
        out += n > 1 ? DIGITS[(v >> 6) & 63] : '=';
        out += n > 2 ? DIGITS[v & 63] : '=';
    }
    return out;
}

Json orNull(const char* s)
{
    // A null pointer must not reach the JSON string constructor, which would read through it; a
    // code without a known name shows as null instead.
    return s != nullptr ? Json(s) : Json(nullptr);
}

// The trimmed card text goes out under "card" whatever the state, so an invalid date can still be
// read as it stood; "iso" stays null unless the date is valid.
Json dateJson(const ZZ_CardField& f)
{
    Json iso = nullptr;
    const char* state = "invalid";
    if (f.dateState == ZZ_DATE_VALID) {
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", f.year, f.month, f.day);
        iso = text;
        state = "valid";
    } else if (f.dateState == ZZ_DATE_LONG_TERM) {
        state = "longTerm";
    }
    return {{"card", f.value}, {"state", state}, {"iso", std::move(iso)}};
}

Json fieldJson(const ZZ_CardField& f)
{
    switch (f.kind) {
    case ZZ_FIELD_CODE:
        return {{"code", f.value}, {"name", orNull(f.nameEnglish)}, {"nameZh", orNull(f.nameChinese)}};
    case ZZ_FIELD_DATE:
        return dateJson(f);
    default:
        return f.value;
    }
}

void addPhoto(const ZZ_Card& card, Json& j)
{
    // An empty photo gives null without "photoError"; that member appears only when decoding was
    // tried and failed.
    if (card.photoLen == 0) {
        j["photo"] = nullptr;
        return;
    }
    // The decoder reads a whole photo block; the card's is zero past photoLen.
    std::vector<unsigned char> bmp(ZZ_PHOTO_BMP_SIZE);
    const int result = SDT_Wlt2BmpBuffer(card.photo, bmp.data(), int(bmp.size()));
    if (result == ZZ_PHOTO_OK) {
        j["photo"] = base64(bmp.data(), bmp.size());
    } else {
        j["photo"] = nullptr;
        // A failed photo does not fail the whole object: the text fields around it are still
        // delivered, with the reason beside the null.
        j["photoError"] = SDT_ResultText(ZZ_FAMILY_PHOTO, result);
    }
}

} // namespace

std::string cardJson(const ZZ_Card& card, int flags)
{
    // An ordered_json writes members in the order they are first assigned, so moving the
    // statements below changes the output.
    Json j;
    j["schemaVersion"] = ZZ_CARD_JSON_SCHEMA_VERSION;
    j["cardType"] = card.layoutName;
    j["cardTypeCharacter"] = card.typeCharacter;
    for (int k = 0; k < card.fieldCount; ++k) {
        // `order` holds field identifiers and `fields` is indexed by identifier, so the members
        // follow the card's layout order rather than the numbering of the identifiers.
        const ZZ_CardField& f = card.fields[card.order[k]];
        j[f.name] = fieldJson(f);
    }
    if (flags & ZZ_JSON_PHOTO)
        addPhoto(card, j);
    else
        j["photo"] = nullptr;
    // Without the flag the member is absent altogether, unlike "photo", which is then null. With
    // the flag, null means no fingerprint was read, and an empty string means one of length 0.
    if (flags & ZZ_JSON_FINGERPRINT)
        j["fingerprint"] = card.fingerprintRead ? Json(base64(card.fingerprint, size_t(card.fingerprintLen))) : nullptr;
    j["blocks"] = {{"text", card.textLen}, {"photo", card.photoLen}};
    if (card.fingerprintRead)
        j["blocks"]["fingerprint"] = card.fingerprintLen;
    // The text is valid UTF-8 by construction; replacing is only the last line of defence.
    return j.dump(flags & ZZ_JSON_INDENT ? 2 : -1, ' ', false, Json::error_handler_t::replace);
}
