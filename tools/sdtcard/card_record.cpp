#include "card_record.h"

#include "code_tables.h"
#include "zuzarizez.h"

#include <cctype>
#include <cstring>

namespace sdtcard {

namespace {

using Kind = Field::Kind;

std::string trimmed(const char* s)
{
    std::string v(s);
    const size_t first = v.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return v.substr(first, v.find_last_not_of(' ') - first + 1);
}

// YYYYMMDD as YYYY-MM-DD; "" for anything else (a card's "no end" text, blanks).
std::string isoDate(const std::string& v)
{
    if (v.size() != 8)
        return "";
    for (char c : v)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return "";
    const int month = std::stoi(v.substr(4, 2)), day = std::stoi(v.substr(6, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return "";
    return v.substr(0, 4) + "-" + v.substr(4, 2) + "-" + v.substr(6, 2);
}

struct Builder {
    std::vector<Field>& out;
    void text(const char* key, const char* label, const char* value)
    {
        out.push_back({key, label, Kind::Text, trimmed(value), ""});
    }
    void date(const char* key, const char* label, const char* value)
    {
        std::string v = trimmed(value);
        out.push_back({key, label, Kind::Date, v, isoDate(v)});
    }
    void code(const char* key, const char* label, const char* value, std::string (*name)(const std::string&))
    {
        std::string v = trimmed(value);
        out.push_back({key, label, Kind::Code, v, name(v)});
    }
};

void resident(const unsigned char* text, int len, Builder b)
{
    ZZ_CNText t;
    if (SDT_DecodeCNText(text, len, &t) != ZZ_TEXT_OK)
        return;
    b.text("name", "name", t.name);
    b.code("sex", "sex", t.sex, sexName);
    b.code("ethnicGroup", "ethnic group", t.nation, ethnicGroupName);
    b.date("birthDate", "date of birth", t.birthDate);
    b.text("address", "address", t.address);
    b.text("idNumber", "id number", t.idNumber);
    b.text("issuingAuthority", "issued by", t.authority);
    b.date("validFrom", "valid from", t.validFrom);
    b.date("validTo", "valid to", t.validTo);
}

void permit(const unsigned char* text, int len, Builder b)
{
    ZZ_GATText t;
    if (SDT_DecodeGATText(text, len, &t) != ZZ_TEXT_OK)
        return;
    b.text("name", "name", t.name);
    b.code("sex", "sex", t.sex, sexName);
    b.date("birthDate", "date of birth", t.birthDate);
    b.text("address", "address", t.address);
    b.text("idNumber", "id number", t.idNumber);
    b.text("issuingAuthority", "issued by", t.authority);
    b.date("validFrom", "valid from", t.validFrom);
    b.date("validTo", "valid to", t.validTo);
    b.text("passNumber", "pass number", t.passNumber);
    b.text("issueCount", "issue count", t.issueCount);
}

void foreigner(const unsigned char* text, int len, Builder b)
{
    ZZ_PRPText t;
    if (SDT_DecodePRPText(text, len, &t) != ZZ_TEXT_OK)
        return;
    b.text("englishName", "name (English)", t.englishName);
    b.text("chineseName", "name (Chinese)", t.chineseName);
    b.code("sex", "sex", t.sex, sexName);
    b.date("birthDate", "date of birth", t.birthDate);
    b.code("country", "country", t.country, countryName);
    b.text("permitNumber", "permit number", t.permitNumber);
    b.date("issueDate", "issued", t.issueDate);
    b.date("validTo", "valid to", t.validTo);
    b.text("permitVersion", "permit version", t.version);
    b.text("authorityCode", "authority code", t.authorityCode);
}

struct Layout {
    const char* characters; // card-type characters of the layout
    const char* cardType;
    const char* name;
    void (*decode)(const unsigned char*, int, Builder);
};

const Layout kLayouts[] = {
    {" ", "resident", "resident identity card", resident},
    {"J", "permit", "Hong Kong/Macau/Taiwan residence permit", permit},
    {"IY", "foreigner", "foreigner's permanent residence permit", foreigner},
};

} // namespace

CardRecord decodeCard(CardBlocks blocks)
{
    CardRecord r;
    r.blocks = std::move(blocks);
    r.cardType = "unknown";
    r.cardTypeName = "unknown card type";
    const auto& text = r.blocks.text;
    char type[ZZ_TEXT_FIELD_SIZE(1)] = {0};
    if (SDT_DecodeCardType(text.data(), int(text.size()), type) == ZZ_TEXT_OK) {
        r.typeCharacter = type;
        // An empty type character marks the resident identity card as well as a space.
        const char c = type[0] == '\0' ? ' ' : type[0];
        for (const Layout& l : kLayouts) {
            if (type[1] != '\0' || std::strchr(l.characters, c) == nullptr)
                continue;
            r.cardType = l.cardType;
            r.cardTypeName = l.name;
            l.decode(text.data(), int(text.size()), Builder{r.fields});
        }
    }
    if (!r.blocks.photo.empty()) {
        // The decoder reads a whole photo block, whatever length the card gave.
        std::vector<unsigned char> wlt(r.blocks.photo);
        wlt.resize(ZZ_BLOCK_MAX_SIZE);
        std::vector<unsigned char> bmp(ZZ_PHOTO_BMP_SIZE);
        r.photoResult = SDT_Wlt2BmpBuffer(wlt.data(), bmp.data(), int(bmp.size()));
        if (r.photoResult == ZZ_PHOTO_OK)
            r.bmp = std::move(bmp);
    }
    return r;
}

} // namespace sdtcard
