// SPDX-License-Identifier: Apache-2.0
// Option values shared by the programs that start a virtual reader (sdt-emulator and
// sdtcard emulate), so that both take the same card names and fault names.
#pragma once

#include "fault_plan.h"
#include "virtual_reader.h"

#include <string>
#include <vector>

namespace zzemu {

// What --card takes besides a card file: the built-in sample cards and "none".
const std::vector<std::string>& cardNames();

// Puts the card `value` names into the reader's field: "resident", "permit", "foreigner", "rare"
// (the sample cards), "none" (an empty field) or the path of a card file. On error the
// field is left as it was and `error` says what is wrong.
bool insertCard(const std::string& value, VirtualReader& reader, std::string& error);

// What --fault takes: KIND or KIND=N, one of these names.
const std::vector<std::string>& faultNames();

// Parses "KIND" or "KIND=N" into `fault`. N is the kind's parameter: the pause in ms for
// byte-by-byte, the number of pieces for in-parts, the count of bytes for trailing-bytes,
// declared-longer, oversize-length and cut-short, the status byte (decimal or 0x..) for
// fail-status and read-fails. On error `fault` is left as it was and `error` says what is wrong.
bool parseFault(const std::string& text, Fault& fault, std::string& error);

// One help line each, for the programs' --help.
std::string cardHelp();
std::string faultHelp();

} // namespace zzemu
