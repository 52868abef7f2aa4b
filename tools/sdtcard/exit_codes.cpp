// SPDX-License-Identifier: Apache-2.0
#include "exit_codes.h"

#include "messages.h"

#include <cstdio>

namespace sdtcard {

namespace {

// Keeps the explanation of each exit code in one table, from which the help footer is built, and
// prints error messages. A new ExitCode needs a row here to appear in the help.
const struct {
    ExitCode code;
    const char* meaning;
} kMeanings[] = {
    {kExitOk, N_("success")},
    {kExitCommandFailed, N_("the reader, the card or the card module refused a command or did not answer")},
    {kExitUsage, N_("usage error")},
    {kExitNoReader, N_("the reader (or voice unit) cannot be found or opened")},
    {kExitNoCard, N_("no card in the field")},
    {kExitOutput, N_("a file could not be written, or the photo asked for was not decoded")},
    {kExitNoListen, N_("serve: 127.0.0.1 or [::1] could not be listened on (the port is taken)")},
};

} // namespace

std::string exitCodeHelp()
{
    std::string help = std::string(tr("Exit codes:")) + "\n";
    // The table holds the untranslated text; tr is applied only now, as the help is built.
    for (const auto& m : kMeanings)
        help += "  " + std::to_string(m.code) + "  " + tr(m.meaning) + "\n";
    return help;
}

// Handing the code back lets a caller report and return in one statement.
int fail(ExitCode code, const std::string& message)
{
    std::fprintf(stderr, "sdtcard: %s\n", message.c_str());
    return code;
}

} // namespace sdtcard
