/*
 * Turns a card already read into one JSON object whose keys keep the order in which they are
 * added. The card type comes first, then the record's fields, each shaped by its kind, then the
 * photo and the block lengths. A code without a name or a date without an ISO form gives null, and
 * the decoded picture is encoded as base64 because JSON strings cannot carry raw bytes.
 */
#include "json_output.h"

#include "zuzarizez.h"

#include <string>

namespace sdtcard {

namespace {

std::string base64(const std::vector<unsigned char>& data)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t n = data.size() - i;
        uint32_t v = uint32_t(data[i]) << 16;
        if (n > 1)
            v |= uint32_t(data[i + 1]) << 8;
        if (n > 2)
            v |= data[i + 2];
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        // Missing bytes of the last group become padding: the single byte 0x4D gives v = 0x4D0000,
        // digits 19 and 16, and so "TQ==".
        out += n > 1 ? kDigits[(v >> 6) & 63] : '=';
        out += n > 2 ? kDigits[v & 63] : '=';
    }
    return out;
}

nlohmann::ordered_json orNull(const std::string& s)
{
    return s.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s);
}

} // namespace

nlohmann::ordered_json toJson(const CardRecord& r)
{
    nlohmann::ordered_json j;
    j["cardType"] = r.cardType;
    j["cardTypeCharacter"] = r.typeCharacter;
    for (const Field& f : r.fields) {
        switch (f.kind) {
        case Field::Kind::Code:
            j[f.key] = {{"code", f.value}, {"name", orNull(f.name)}};
            break;
        case Field::Kind::Date:
            j[f.key] = {{"card", f.value}, {"iso", orNull(f.name)}};
            break;
        default:
            j[f.key] = f.value;
        }
    }
    j["photo"] = r.photoResult == ZZ_PHOTO_OK ? nlohmann::ordered_json(base64(r.bmp)) : nullptr;
    // A card without a photo block gets a null photo and no photoError; the key appears only when
    // there was something to decode.
    if (!r.blocks.photo.empty() && r.photoResult != ZZ_PHOTO_OK)
        j["photoError"] = SDT_ResultText(ZZ_FAMILY_PHOTO, r.photoResult);
    j["blocks"] = {{"text", r.blocks.text.size()}, {"photo", r.blocks.photo.size()}};
    if (r.blocks.withFingerprint)
        j["blocks"]["fingerprint"] = r.blocks.fingerprint.size();
    return j;
}

} // namespace sdtcard
