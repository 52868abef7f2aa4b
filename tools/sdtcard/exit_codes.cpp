// SPDX-License-Identifier: Apache-2.0
#include "exit_codes.h"

#include <cstdio>

namespace sdtcard {

namespace {

const struct {
    ExitCode code;
    const char* meaning;
} kMeanings[] = {
    {kExitOk, "success"},
    {kExitCommandFailed, "the reader, the card or the card module refused a command or did not answer"},
    {kExitUsage, "usage error"},
    {kExitNoReader, "the reader (or voice unit) cannot be found or opened"},
    {kExitNoCard, "no card in the field"},
    {kExitOutput, "a file could not be written, or the photo asked for was not decoded"},
    {kExitNoListen, "serve: 127.0.0.1 or [::1] could not be listened on (the port is taken)"},
};

} // namespace

std::string exitCodeHelp()
{
    std::string help = "Exit codes:\n";
    for (const auto& m : kMeanings)
        help += "  " + std::to_string(m.code) + "  " + m.meaning + "\n";
    return help;
}

int fail(ExitCode code, const std::string& message)
{
    std::fprintf(stderr, "sdtcard: %s\n", message.c_str());
    return code;
}

} // namespace sdtcard
