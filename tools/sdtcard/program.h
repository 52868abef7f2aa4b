// SPDX-License-Identifier: Apache-2.0
// The tool's command line around its commands: the description, the options before a
// command, --version, the exit codes under every help, and a command's failure in words.
// sdtcard runs it with every command; the bridge's executable with `serve` alone, so that
// `sdtcard serve` parses the same there.
#pragma once

#include "commands.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <vector>

namespace sdtcard {

// A command by its name, and what adds it with its options to the program.
struct CommandEntry {
    const char* name;
    std::function<Command(CLI::App&)> add;
};

int runProgram(int argc, char** argv, const std::vector<CommandEntry>& table);

} // namespace sdtcard
