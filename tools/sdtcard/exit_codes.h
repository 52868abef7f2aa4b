// SPDX-License-Identifier: Apache-2.0
// The tool's exit codes, one per kind of outcome, so that scripts can tell them apart.
#pragma once

#include <string>

namespace sdtcard {

enum ExitCode {
    kExitOk = 0,
    kExitCommandFailed = 1,
    kExitUsage = 2,
    kExitNoReader = 3,
    kExitNoCard = 4,
    kExitOutput = 5,
    kExitNoListen = 6,
};

// What each code means, as the help's footer.
std::string exitCodeHelp();

// Prints "sdtcard: <message>" on standard error and returns code.
int fail(ExitCode code, const std::string& message);

} // namespace sdtcard
