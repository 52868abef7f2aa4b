// The tool's exit codes, one per kind of outcome, so that scripts can tell them apart.
#pragma once

#include <string>

namespace sdtcard {

enum ExitCode {
    kExitOk = 0,
    kExitCommandFailed = 1, // the reader, the card or the card module refused or did not answer
    kExitUsage = 2,         // the command line is wrong
    kExitNoReader = 3,      // the reader (or voice unit) cannot be found or opened
    kExitNoCard = 4,        // no card in the field
    kExitOutput = 5,        // a file could not be written, or the photo asked for was not decoded
};

// The table above as help text.
constexpr const char* kExitCodeHelp = "Exit codes:\n"
                                      "  0  success\n"
                                      "  1  the reader, the card or the card module refused a command or did not answer\n"
                                      "  2  usage error\n"
                                      "  3  the reader (or voice unit) cannot be found or opened\n"
                                      "  4  no card in the field\n"
                                      "  5  a file could not be written, or the photo asked for was not decoded\n";

// Prints "sdtcard: <message>" on standard error and returns code.
int fail(ExitCode code, const std::string& message);

} // namespace sdtcard
