// SPDX-License-Identifier: Apache-2.0
// A card read as readable text: one "label  value" line per field.
#pragma once

#include "card_record.h"

#include <cstdio>
#include <string>

namespace sdtcard {

// The column where a value starts after its label.
constexpr size_t kLabelColumns = 16;

// "label  value" on a line, the value in its column whatever the label's language.
void printLine(const std::string& label, const std::string& value, std::FILE* out = stdout);

// `photoNote` tells what happened to the photo beyond decoding (for example the file it
// was written to); empty for nothing.
void printText(std::FILE* out, const CardRecord& record, const std::string& photoNote);

} // namespace sdtcard
