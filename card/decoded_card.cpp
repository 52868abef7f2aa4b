// SPDX-License-Identifier: Apache-2.0
// From the text block's layout fields to the named, checked fields of the decoded card.
#include "card/decoded_card.h"

#include "card/card_date.h"
#include "card/cardtext.h"
#include "card/code_names.h"

#include <cstring>

namespace {

// The buffers for a field's raw and trimmed text have to take 60 characters of 3 bytes each and a
// terminator, 181 bytes.
static_assert(ZZ_CARD_TEXT_SIZE == cardTextFieldSize(60), "the longest field does not fit ZZ_CARD_TEXT_SIZE");

// The stable names, by field identifier: the JSON's members.
const char* const FIELD_NAMES[ZZ_FIELD_COUNT] = {
    "name",       "englishName", "chineseName",      "sex",       "ethnicGroup",   "birthDate",
    "address",    "idNumber",    "issuingAuthority", "validFrom", "validTo",       "passNumber",
    "issueCount", "country",     "permitNumber",     "issueDate", "permitVersion", "authorityCode",
};

// One field of a layout: its identifier and where the layout table has it.
struct Placed {
    // Used as an index into the card's `fields`, so it must lie between 0 and ZZ_FIELD_COUNT - 1
    // and occur once in a layout.
    int id;
    // Refers to an entry of the static tables in cardtext.h, which live as long as the program; a
    // temporary must not be bound here.
    const CardTextField& where;
};

// The order of the rows becomes the card's `order`, and through it the order of the JSON members.
// Changing it changes the output, though not where a field is read from.
const Placed RESIDENT[] = {
    {ZZ_FIELD_NAME, CN_FIELDS[0]},
    {ZZ_FIELD_SEX, CN_FIELDS[1]},
    {ZZ_FIELD_ETHNIC_GROUP, CN_FIELDS[2]},
    {ZZ_FIELD_BIRTH_DATE, CN_FIELDS[3]},
    {ZZ_FIELD_ADDRESS, CN_FIELDS[4]},
    {ZZ_FIELD_ID_NUMBER, CN_FIELDS[5]},
    {ZZ_FIELD_ISSUING_AUTHORITY, CN_FIELDS[6]},
    {ZZ_FIELD_VALID_FROM, CN_FIELDS[7]},
    {ZZ_FIELD_VALID_TO, CN_FIELDS[8]},
};
// No row for the ethnic group, so that entry of a permit card keeps its name but has no text and
// is not listed in `order`.
const Placed PERMIT[] = {
    {ZZ_FIELD_NAME, GAT_FIELDS[0]},        {ZZ_FIELD_SEX, GAT_FIELDS[1]},
    {ZZ_FIELD_BIRTH_DATE, GAT_FIELDS[2]},  {ZZ_FIELD_ADDRESS, GAT_FIELDS[3]},
    {ZZ_FIELD_ID_NUMBER, GAT_FIELDS[4]},   {ZZ_FIELD_ISSUING_AUTHORITY, GAT_FIELDS[5]},
    {ZZ_FIELD_VALID_FROM, GAT_FIELDS[6]},  {ZZ_FIELD_VALID_TO, GAT_FIELDS[7]},
    {ZZ_FIELD_PASS_NUMBER, GAT_FIELDS[8]}, {ZZ_FIELD_ISSUE_COUNT, GAT_FIELDS[9]},
};
// The names first, then the person, then the permit (the order the tool has always shown).
const Placed FOREIGNER[] = {
    {ZZ_FIELD_ENGLISH_NAME, PRP_FIELDS[0]},
    {ZZ_FIELD_CHINESE_NAME, PRP_FIELDS[4]},
    {ZZ_FIELD_SEX, PRP_FIELDS[1]},
    {ZZ_FIELD_BIRTH_DATE, PRP_FIELDS[7]},
    {ZZ_FIELD_COUNTRY, PRP_FIELDS[3]},
    {ZZ_FIELD_PERMIT_NUMBER, PRP_FIELDS[2]},
    {ZZ_FIELD_ISSUE_DATE, PRP_FIELDS[5]},
    {ZZ_FIELD_VALID_TO, PRP_FIELDS[6]},
    {ZZ_FIELD_PERMIT_VERSION, PRP_FIELDS[8]},
    {ZZ_FIELD_AUTHORITY_CODE, PRP_FIELDS[9]},
};

// Only points at the static tables, so returning and assigning it by value copies no rows.
struct Layout {
    int layout;
    const char* name;
    const Placed* fields;
    int count;
};

// N is deduced from the array, so the count cannot drift from the table when a row is added or
// removed.
template <int N>
constexpr Layout layoutOf(int layout, const char* name, const Placed (&fields)[N])
{
    return {layout, name, fields, N};
}

// The count of 0 keeps decodeCard's loop from touching the null field pointer.
const Layout UNKNOWN = {ZZ_CARD_UNKNOWN, "unknown", nullptr, 0};

// By the card-type character; a U+0000 there marks a resident card as well as a space.
Layout layoutFor(const char* character)
{
    // The character arrives untrimmed, which is why a space can be compared here. An empty string
    // is what a U+0000 unit converts to.
    if (std::strcmp(character, " ") == 0 || character[0] == '\0')
        return layoutOf(ZZ_CARD_RESIDENT, "resident", RESIDENT);
    if (std::strcmp(character, "J") == 0)
        return layoutOf(ZZ_CARD_PERMIT, "permit", PERMIT);
    // Both letters select the same layout; the card's typeCharacter still tells them apart.
    if (std::strcmp(character, "I") == 0 || std::strcmp(character, "Y") == 0)
        return layoutOf(ZZ_CARD_FOREIGNER, "foreigner", FOREIGNER);
    return UNKNOWN;
}

// An identifier not listed counts as plain text, so a new date or code field gets no calendar
// check or name lookup until it is added here.
int kindOf(int id)
{
    switch (id) {
    case ZZ_FIELD_SEX:
    case ZZ_FIELD_ETHNIC_GROUP:
    case ZZ_FIELD_COUNTRY:
        return ZZ_FIELD_CODE;
    case ZZ_FIELD_BIRTH_DATE:
    case ZZ_FIELD_VALID_FROM:
    case ZZ_FIELD_VALID_TO:
    case ZZ_FIELD_ISSUE_DATE:
        return ZZ_FIELD_DATE;
    default:
        return ZZ_FIELD_TEXT;
    }
}

const CodeName* codeName(int id, const char* code)
{
    switch (id) {
    case ZZ_FIELD_SEX:
        return sexName(code);
    case ZZ_FIELD_ETHNIC_GROUP:
        return ethnicGroupName(code);
    // Everything else is looked up as a country, so this may be called only for identifiers that
    // kindOf classes as codes, and a further kind of code needs its own case.
    default:
        return countryName(code);
    }
}

// `raw` without the spaces before and after.
void trimmedCopy(const char* raw, char* value)
{
    const char* begin = raw;
    while (*begin == ' ')
        ++begin;
    // Measured up to the first 0 byte, so a U+0000 inside the field cuts `value` short while `raw`
    // keeps what follows. A field of spaces only has `begin` at the terminator already and gives
    // an empty value.
    const char* end = begin + std::strlen(begin);
    while (end > begin && end[-1] == ' ')
        --end;
    // `value` needs as much room as `raw`, since nothing may be trimmed, and must not overlap it.
    std::memcpy(value, begin, size_t(end - begin));
    value[end - begin] = '\0';
}

// The steps build on each other: the block is converted into `raw`, `raw` trimmed into `value`,
// and the date check and name lookup work on `value`, where padding would make them fail.
void decodeField(const unsigned char* text, const Placed& placed, ZZ_CardField& f)
{
    f.kind = kindOf(placed.id);
    fieldToUtf8(text, placed.where, f.raw);
    trimmedCopy(f.raw, f.value);
    if (f.kind == ZZ_FIELD_DATE) {
        // The long-term mark counts only as the end of validity; in a birth, issue or start date
        // it is invalid.
        const CardDate d = checkDate(f.value, placed.id == ZZ_FIELD_VALID_TO);
        f.dateState = d.state;
        f.year = d.year;
        f.month = d.month;
        f.day = d.day;
    } else if (f.kind == ZZ_FIELD_CODE) {
        // A code missing from the tables is not an error: the names stay null from decodeCard's
        // memset and the code itself remains in `value`.
        if (const CodeName* c = codeName(placed.id, f.value)) {
            f.nameEnglish = c->english;
            f.nameChinese = c->chinese;
        }
    }
}

} // namespace

// The lengths are used as given, so the caller must have checked them, as SDT_DecodeCard does. The
// input blocks must not lie inside `card`, which is cleared before they are read.
void decodeCard(const unsigned char* text, int textLen, const unsigned char* photo, int photoLen,
                const unsigned char* fingerprint, int fingerprintLen, ZZ_Card& card)
{
    // Every byte defined, so that a card compares and copies as plain data.
    std::memset(&card, 0, sizeof card);
    // Set for every identifier, also those the card's layout lacks, so an entry can be named
    // without consulting `order`.
    for (int id = 0; id < ZZ_FIELD_COUNT; ++id)
        card.fields[id].name = FIELD_NAMES[id];
    Layout layout = UNKNOWN;
    // A shorter text block is not read at all: the layout stays unknown and typeCharacter empty,
    // but the photo and fingerprint are still taken over.
    if (textLen >= CARD_TEXT_MIN_SIZE) {
        fieldToUtf8(text, CARD_TYPE_FIELD, card.typeCharacter);
        layout = layoutFor(card.typeCharacter);
    }
    card.layout = layout.layout;
    card.layoutName = layout.name;
    card.fieldCount = layout.count;
    for (int k = 0; k < layout.count; ++k) {
        card.order[k] = layout.fields[k].id;
        // Stored by identifier, not by position: for a foreigner card k = 1 puts the Chinese
        // name's identifier in order[1] and fills that identifier's entry from PRP_FIELDS[4].
        decodeField(text, layout.fields[k], card.fields[layout.fields[k].id]);
    }
    card.textLen = textLen;
    // With length 0 the pointer may be null, and memcpy must not be given a null pointer even for
    // no bytes.
    if (photoLen > 0)
        std::memcpy(card.photo, photo, size_t(photoLen));
    card.photoLen = photoLen;
    // The pointer, not the length, says whether a fingerprint was read: a non-null one of length 0
    // still sets fingerprintRead, which the JSON tells apart from none.
    if (fingerprint != nullptr) {
        if (fingerprintLen > 0)
            std::memcpy(card.fingerprint, fingerprint, size_t(fingerprintLen));
        card.fingerprintLen = fingerprintLen;
        card.fingerprintRead = 1;
    }
}
