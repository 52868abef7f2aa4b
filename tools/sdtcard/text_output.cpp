// SPDX-License-Identifier: Apache-2.0
#include "text_output.h"

#include "zuzarizez.h"

namespace sdtcard {

namespace {

// The text output's label of each field, by the library's field identifier.
const char* const kLabels[ZZ_FIELD_COUNT] = {
    "name",        "name (English)", "name (Chinese)", "sex",        "ethnic group",   "date of birth",
    "address",     "id number",      "issued by",      "valid from", "valid to",       "pass number",
    "issue count", "country",        "permit number",  "issued",     "permit version", "authority code",
};

const char* layoutInWords(int layout)
{
    switch (layout) {
    case ZZ_CARD_RESIDENT:
        return "resident identity card";
    case ZZ_CARD_PERMIT:
        return "Hong Kong/Macau/Taiwan residence permit";
    case ZZ_CARD_FOREIGNER:
        return "foreigner's permanent residence permit";
    default:
        return "unknown card type";
    }
}

void line(std::FILE* out, const char* label, const std::string& value)
{
    std::fprintf(out, "%-16s %s\n", label, value.c_str());
}

std::string shown(const ZZ_CardField& f)
{
    std::string value = f.value;
    if (f.kind == ZZ_FIELD_CODE)
        return f.nameEnglish == nullptr ? value + " (not in the code table)" : f.nameEnglish + (" (" + value + ")");
    if (f.kind == ZZ_FIELD_DATE && f.dateState == ZZ_DATE_VALID) {
        char iso[16];
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", f.year, f.month, f.day);
        return iso;
    }
    return value;
}

std::string photoLine(const CardRecord& r, const std::string& note)
{
    if (r.blocks.photo.empty())
        return "none on the card";
    if (r.photoResult != ZZ_PHOTO_OK)
        return std::string("not decoded: ") + SDT_ResultText(ZZ_FAMILY_PHOTO, r.photoResult);
    return note.empty() ? "decoded (102 x 126 BMP; --photo FILE writes it)" : note;
}

} // namespace

void printText(std::FILE* out, const CardRecord& r, const std::string& photoNote)
{
    if (r.card) {
        line(out, "card type", std::string(layoutInWords(r.card->layout)) + " ('" + r.card->typeCharacter + "')");
        for (int k = 0; k < r.card->fieldCount; ++k) {
            const int id = r.card->order[k];
            line(out, kLabels[id], shown(r.card->fields[id]));
        }
    } else {
        line(out, "card type", "not decoded (a block is longer than the reader can give)");
    }
    line(out, "photo", photoLine(r, photoNote));
    std::string blocks = "text " + std::to_string(r.blocks.text.size()) + " bytes, photo " +
                         std::to_string(r.blocks.photo.size()) + " bytes";
    if (r.blocks.withFingerprint)
        blocks += ", fingerprint " + std::to_string(r.blocks.fingerprint.size()) + " bytes";
    line(out, "blocks", blocks);
}

} // namespace sdtcard
