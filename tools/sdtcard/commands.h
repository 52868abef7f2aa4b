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
Command addServeCommand(CLI::App& program);
Command addEmulateCommand(CLI::App& program);

} // namespace sdtcard
