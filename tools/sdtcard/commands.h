// SPDX-License-Identifier: Apache-2.0
// The subcommands. Each adds itself to the program and returns what runs it once the
// command line is parsed.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace sdtcard {

struct Command {
    CLI::App* app;
    std::function<int()> run;
};

Command addListCommand(CLI::App& program);
Command addSamCommand(CLI::App& program);
Command addReadCommand(CLI::App& program);
Command addWatchCommand(CLI::App& program);
Command addIccCommand(CLI::App& program);
Command addVoiceCommand(CLI::App& program);
// The bridge, in its own executable (sdtcard-serve) with the HTTP library; sdtcard hands
// `serve` over to it with its whole command line, which that executable parses again.
Command addServeCommand(CLI::App& program);
Command addServeHandOff(CLI::App& program, char** argv);
// The line that describes `serve` in both.
extern const char* const kServeSummary;
Command addEmulateCommand(CLI::App& program);

} // namespace sdtcard
