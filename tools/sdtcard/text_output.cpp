// SPDX-License-Identifier: Apache-2.0
#include "text_output.h"

#include "messages.h"
#include "zuzarizez.h"

#include <cstring>

namespace sdtcard {

namespace {

// The text output's label of each field, by the library's field identifier; in Chinese the
// catalog gives the card's own labels.
const char* const kLabels[ZZ_FIELD_COUNT] = {
    N_("name"),          N_("name (English)"), N_("name (Chinese)"), N_("sex"),       N_("ethnic group"),
    N_("date of birth"), N_("address"),        N_("id number"),      N_("issued by"), N_("valid from"),
    N_("valid to"),      N_("pass number"),    N_("issue count"),    N_("country"),   N_("permit number"),
    N_("issued"),        N_("permit version"), N_("authority code"),
};

// The layout comes from the decoded card; a value without a case here still gets words, so the
// card type line is never empty.
const char* layoutInWords(int layout)
{
    switch (layout) {
    case ZZ_CARD_RESIDENT:
        return tr("resident identity card");
    case ZZ_CARD_PERMIT:
        return tr("Hong Kong/Macau/Taiwan residence permit");
    case ZZ_CARD_FOREIGNER:
        return tr("foreigner's permanent residence permit");
    default:
        return tr("unknown card type");
    }
}

// A code is shown as its name with the code after it, so that a code "1" named "male" reads "male
// (1)". Other fields keep the text the card gave, apart from valid dates.
std::string shown(const ZZ_CardField& f)
{
    std::string value = f.value;
    if (f.kind == ZZ_FIELD_CODE) {
        // The code's name in the language of the messages: Chinese where the catalog is.
        const char* name = std::strncmp(messageLanguage(), "zh", 2) == 0 ? f.nameChinese : f.nameEnglish;
        // The null test comes first because a null pointer must not reach %s; the bare code is
        // then shown with a remark.
        return name == nullptr ? format(tr("%s (not in the code table)"), value.c_str())
                               : format("%s (%s)", name, value.c_str());
    }
    // Only a date marked valid has usable numbers, written as 2024-03-09 for example. Any other
    // date falls through to its text as read.
    if (f.kind == ZZ_FIELD_DATE && f.dateState == ZZ_DATE_VALID) {
        char iso[16];
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", f.year, f.month, f.day);
        return iso;
    }
    return value;
}

// The order decides: without a photo block or with a failed decoding, `note` is not shown, and an
// empty note gives the general hint.
std::string photoLine(const CardRecord& r, const std::string& note)
{
    if (r.blocks.photo.empty())
        return tr("none on the card");
    if (r.photoResult != ZZ_PHOTO_OK)
        return format(tr("not decoded: %s"), resultText(ZZ_FAMILY_PHOTO, r.photoResult));
    return note.empty() ? tr("decoded (102 x 126 BMP; --photo FILE writes it)") : note;
}

} // namespace

void printLine(const std::string& label, const std::string& value, std::FILE* out)
{
    const size_t used = columns(label);
    // The padding is counted in display columns, not bytes, which differ for Chinese labels. A
    // label of 9 columns gets 7 spaces and then the one in the format. The comparison keeps the
    // unsigned subtraction from wrapping for labels longer than kLabelColumns.
    std::fprintf(out, "%s%s %s\n", label.c_str(),
                 std::string(used < kLabelColumns ? kLabelColumns - used : 0, ' ').c_str(), value.c_str());
}

void printText(std::FILE* out, const CardRecord& r, const std::string& photoNote)
{
    if (r.card) {
        printLine(tr("card type"), format(tr("%s ('%s')"), layoutInWords(r.card->layout), r.card->typeCharacter), out);
        // `order` holds field identifiers in the order to print, and the same identifier indexes
        // both the labels and the fields.
        for (int k = 0; k < r.card->fieldCount; ++k) {
            const int id = r.card->order[k];
            printLine(tr(kLabels[id]), shown(r.card->fields[id]), out);
        }
    } else {
        printLine(tr("card type"), tr("not decoded (a block is longer than the reader can give)"), out);
    }
    printLine(tr("photo"), photoLine(r, photoNote), out);
    std::string blocks = format(tr("text %zu bytes, photo %zu bytes"), r.blocks.text.size(), r.blocks.photo.size());
    if (r.blocks.withFingerprint)
        blocks += format(tr(", fingerprint %zu bytes"), r.blocks.fingerprint.size());
    printLine(tr("blocks"), blocks, out);
}

} // namespace sdtcard
