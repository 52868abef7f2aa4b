// SPDX-License-Identifier: Apache-2.0
// The names of the codes a card's code fields hold: sex, ethnic group and country.
#pragma once

struct CodeName {
    const char* code;
    const char* english;
    const char* chinese;
};

// The entry of `code` (as on the card, trimmed), or nullptr when the table has none. The
// names are static.
const CodeName* sexName(const char* code);
const CodeName* ethnicGroupName(const char* code);
const CodeName* countryName(const char* code);
