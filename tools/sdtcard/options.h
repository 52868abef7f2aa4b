// SPDX-License-Identifier: Apache-2.0
// The options several subcommands share: how the reader is named and where logs go. They
// may stand after the subcommand (sdtcard read --port P) or before it (sdtcard --port P read).
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace sdtcard {

// --port PATH [--baud N] or --usb [SERIAL].
struct ReaderOptions {
    std::string port;
    int baud = 115200;
    bool usb = false;
    std::string usbSerial; // empty: the first reader
};

// --log LEVEL, --log-file FILE.
struct LogOptions {
    int level = 7; // the library's default: silent
    std::string file;
};

// The reader and log options before the subcommand, on the program itself.
void addProgramOptions(CLI::App& program);

// The options on a subcommand; where it has none of its own, those before it count. A
// subcommand with reader options refuses to run without a reader named, unless the first
// USB reader is its default.
enum class ReaderDefault { None, FirstUsb };
void addReaderOptions(CLI::App& app, ReaderOptions& options, ReaderDefault fallback = ReaderDefault::None);
void addLogOptions(CLI::App& app, LogOptions& options);
// --baud alone, for commands that open ports without naming one (list --probe).
void addBaudOption(CLI::App& app, int& baud);

// Sends the library's log to the file, or to standard error: standard output carries only
// the results. The subcommand's own options, else those before it. False, with why, when
// the log file cannot be written: the library would drop every line without a word. A new
// log file is made readable by its owner only. `leastLevel`: a level below it is raised to
// it, saying so (the library's traces below info carry what was read from the card).
bool applyLog(const LogOptions& options, std::string& error, int leastLevel = 0);
// The level of info, the most a log without card data can say.
constexpr int kLogInfo = 4;

} // namespace sdtcard
