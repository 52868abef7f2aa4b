// The options several subcommands share: how the reader is named and where logs go.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace sdtcard {

// --port PATH [--baud N] or --usb [SERIAL].
struct ReaderOptions {
    std::string port;
    int baud = 115200;
    std::string usbSerial; // empty: the first reader
    const CLI::Option* usbOption = nullptr;
    bool usb() const { return usbOption != nullptr && usbOption->count() > 0; }
};

// --log LEVEL, --log-file FILE.
struct LogOptions {
    int level = 7; // the library's default: silent
    std::string file;
};

void addReaderOptions(CLI::App& app, ReaderOptions& options);
void addLogOptions(CLI::App& app, LogOptions& options);
// --baud alone, for commands that open ports without naming one (list --probe).
void addBaudOption(CLI::App& app, int& baud);

// Sends the library's log to the file, or to standard error: standard output carries only
// the results.
void applyLog(const LogOptions& options);

} // namespace sdtcard
