// SPDX-License-Identifier: Apache-2.0
// Find, select and read the card in the reader's field.
#pragma once

#include "card_record.h"
#include "exit_codes.h"
#include "zuzarizez.h"

#include <string>

namespace sdtcard {

// kExitOk with the blocks, kExitNoCard when the field is empty, kExitCommandFailed when the
// reader failed a step; `error` then says which step and why.
ExitCode readCard(void* reader, bool withFingerprint, CardBlocks& blocks, std::string& error);

// What a watcher's failure event says: "reader lost: ..." or "<step>: ...".
std::string eventFailure(const ZZ_WatchEvent& event, bool withFingerprint);

} // namespace sdtcard
