// Find, select and read the card in the reader's field.
#pragma once

#include "card_record.h"
#include "exit_codes.h"

#include <string>

namespace sdtcard {

// kExitOk with the blocks, kExitNoCard when the field is empty, kExitCommandFailed when the
// reader failed a step; `error` then says which step and why.
ExitCode readCard(void* reader, bool withFingerprint, CardBlocks& blocks, std::string& error);

} // namespace sdtcard
