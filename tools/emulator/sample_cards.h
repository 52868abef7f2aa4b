// SPDX-License-Identifier: Apache-2.0
// The sample cards of cards/, built into the programs so that they work wherever they are
// installed.
#pragma once

#include <string>

namespace zzemu {

// The card description of sample `name` ("resident", "permit", "foreigner", "rare"), or nullptr.
const char* sampleCardText(const std::string& name);

} // namespace zzemu
