/*
 * Turns a code from a card field into an English name, or into an empty string when the code is
 * unknown. The two short tables here are searched from front to back, so their order is free; the
 * country table is searched by bisection and must stay sorted by code. Codes are compared as whole
 * strings, not as numbers.
 */
#include "code_tables.h"

#include <algorithm>
#include <cstring>

namespace sdtcard {

namespace {

// clang-format off
const CodeName kSexes[] = {
    {"0", "unknown"}, {"1", "male"}, {"2", "female"}, {"9", "not stated"},
};

// The leading zero is part of the code: "01" finds Han, "1" finds nothing. The codes between 56
// and 97 have no entry and give an empty name.
const CodeName kEthnicGroups[] = {
    {"01", "Han"},      {"02", "Mongol"},   {"03", "Hui"},       {"04", "Tibetan"},   {"05", "Uyghur"},
    {"06", "Miao"},     {"07", "Yi"},       {"08", "Zhuang"},    {"09", "Bouyei"},    {"10", "Korean"},
    {"11", "Manchu"},   {"12", "Dong"},     {"13", "Yao"},       {"14", "Bai"},       {"15", "Tujia"},
    {"16", "Hani"},     {"17", "Kazakh"},   {"18", "Dai"},       {"19", "Li"},        {"20", "Lisu"},
    {"21", "Va"},       {"22", "She"},      {"23", "Gaoshan"},   {"24", "Lahu"},      {"25", "Shui"},
    {"26", "Dongxiang"}, {"27", "Naxi"},    {"28", "Jingpo"},    {"29", "Kyrgyz"},    {"30", "Tu"},
    {"31", "Daur"},     {"32", "Mulao"},    {"33", "Qiang"},     {"34", "Blang"},     {"35", "Salar"},
    {"36", "Maonan"},   {"37", "Gelao"},    {"38", "Xibe"},      {"39", "Achang"},    {"40", "Pumi"},
    {"41", "Tajik"},    {"42", "Nu"},       {"43", "Uzbek"},     {"44", "Russian"},   {"45", "Evenk"},
    {"46", "De'ang"},   {"47", "Bonan"},    {"48", "Yugur"},     {"49", "Gin"},       {"50", "Tatar"},
    {"51", "Derung"},   {"52", "Oroqen"},   {"53", "Hezhen"},    {"54", "Monba"},     {"55", "Lhoba"},
    {"56", "Jino"},     {"97", "other"},    {"98", "naturalised foreign origin"},
};
// clang-format on

template <size_t N> std::string find(const CodeName (&table)[N], const std::string& code)
{
    // The array size is deduced from the table, so a new entry needs no count changed.
    for (const CodeName& c : table)
        if (code == c.code)
            return c.name;
    return "";
}

} // namespace

std::string sexName(const std::string& code) { return find(kSexes, code); }

std::string ethnicGroupName(const std::string& code) { return find(kEthnicGroups, code); }

std::string countryName(const std::string& code)
{
    const CodeName* end = kCountries + kCountryCount;
    // Finds the first entry whose code is not less than the given one, which holds only while the
    // table is in ascending order.
    const CodeName* at = std::lower_bound(kCountries, end, code,
                                          [](const CodeName& c, const std::string& k) { return c.code < k; });
    // An absent code lands on its next greater neighbour: between AAA and CCC, BBB stops at CCC
    // and the comparison rejects it. The test for end comes first because end must not be
    // dereferenced.
    return at != end && code == at->code ? at->name : "";
}

} // namespace sdtcard
