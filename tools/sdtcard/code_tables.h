// The national code tables the cards' code fields use: sex (GB/T 2261.1), ethnic group
// (GB/T 3304) and country (ISO 3166-1 alpha-3), with English names.
#pragma once

#include <cstddef>
#include <string>

namespace sdtcard {

struct CodeName {
    const char* code;
    const char* name;
};

// The name of a code, or "" when the table has no such code.
std::string sexName(const std::string& code);
std::string ethnicGroupName(const std::string& code);
std::string countryName(const std::string& code);

extern const CodeName kCountries[];
extern const size_t kCountryCount;

} // namespace sdtcard
