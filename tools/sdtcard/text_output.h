// SPDX-License-Identifier: Apache-2.0
// A card read as readable text: one "label  value" line per field.
#pragma once

#include "card_record.h"

#include <cstdio>
#include <string>

namespace sdtcard {

// `photoNote` tells what happened to the photo beyond decoding (for example the file it
// was written to); empty for nothing.
void printText(std::FILE* out, const CardRecord& record, const std::string& photoNote);

} // namespace sdtcard
