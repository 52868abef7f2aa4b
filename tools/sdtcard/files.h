// SPDX-License-Identifier: Apache-2.0
// Writing the tool's output files.
#pragma once

#include "card_record.h"

#include <string>
#include <vector>

namespace sdtcard {

// Writes data to path whole; false with `error` in words otherwise.
bool writeFile(const std::string& path, const std::vector<unsigned char>& data, std::string& error);

// The raw blocks into dir (created if missing): text.bin, photo.wlt and, when read,
// fingerprint.bin.
bool writeBlocks(const std::string& dir, const CardBlocks& blocks, std::string& error);

} // namespace sdtcard
