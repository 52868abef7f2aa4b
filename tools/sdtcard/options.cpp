// SPDX-License-Identifier: Apache-2.0
#include "options.h"

#include "messages.h"
#include "zuzarizez.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sdtcard {

namespace {

// The library's log levels by name.
const std::vector<std::pair<std::string, int>> kLogLevels{{"verbose", 2}, {"debug", 3}, {"info", 4},
                                                          {"warn", 5},    {"error", 6}, {"assert", 7}};

// A level outside the table is shown as its number.
std::string logLevelName(int level)
{
    for (const auto& [name, value] : kLogLevels)
        if (value == level)
            return name;
    return std::to_string(level);
}

// An empty string accepts the value, any other text is the error shown to the user.
CLI::Validator wholePositive()
{
    return CLI::Validator(
        [](std::string& value) -> std::string {
            // strtol sets errno on overflow but never clears it, so an old error would refuse a
            // good number.
            errno = 0;
            char* end = nullptr;
            long n = std::strtol(value.c_str(), &end, 10);
            // strtol alone would let leading spaces and a sign through; with this test "+9600" and
            // " 9600" are refused.
            bool digitsOnly = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
            if (!digitsOnly || *end != '\0' || errno != 0 || n <= 0 || n > INT_MAX)
                return format(tr("takes a positive whole number of bits per second, not '%s'"), value.c_str());
            return "";
        },
        "");
}

// A level by its name (any case), or by its number as the library counts them.
CLI::Validator logLevel()
{
    // Rewrites the value to the level's number so that it converts to the int option: "WARN"
    // becomes "5", and "5" stays. This is why it is attached with transform.
    return CLI::Validator(
        [](std::string& value) -> std::string {
            std::string names;
            for (const auto& [name, level] : kLogLevels) {
                if (strcasecmp(name.c_str(), value.c_str()) == 0 || std::to_string(level) == value) {
                    value = std::to_string(level);
                    return "";
                }
                // Gathers the names for the error text while looking for a match; the last is
                // joined with "or", as in "error or assert".
                names += (names.empty() ? "" : level == kLogLevels.back().second ? tr(" or ") : ", ") + name;
            }
            return format(tr("takes a level: %s, not '%s'"), names.c_str(), value.c_str());
        },
        "");
}

// One set of reader options as given on one level of the command line.
struct ReaderLevel {
    CLI::Option* port = nullptr;
    CLI::Option* baud = nullptr;
    CLI::Option* usb = nullptr;
    // --baud alone names no reader: it only qualifies a port.
    bool namesReader() const { return port->count() > 0 || usb->count() > 0; }
};

struct ProgramOptions {
    ReaderLevel reader;
    ReaderOptions readerValues;
    LogOptions log;
};

// The one instance that addProgramOptions binds to the command line and that the subcommands'
// callbacks and applyLog read later. It is static because the parser keeps references to its
// fields.
ProgramOptions& programOptions()
{
    static ProgramOptions options;
    return options;
}

CLI::Option* baudOption(CLI::App& app, int& baud)
{
    return app
        .add_option("--baud", baud,
                    tr("baud rate of the serial port (default 115200); standard rates are set directly, "
                       "others through the port's custom divisor"))
        ->check(wholePositive())
        ->type_name("N")
        ->group(tr("Reader"));
}

// Used for the program and for a subcommand alike. The parser writes into values when it finishes,
// so values must outlive the parsing.
void addLevel(CLI::App& app, ReaderLevel& level, ReaderOptions& values)
{
    level.port = app.add_option("--port", values.port, tr("the reader's serial port, for example /dev/ttyUSB0"))
                     ->type_name("PATH")
                     ->group(tr("Reader"));
    level.baud = baudOption(app, values.baud);
    level.usb =
        app.add_option("--usb", values.usbSerial, tr("the USB reader with that serial number, or the first one"))
            ->expected(0, 1)
            ->type_name("[SERIAL]")
            ->group(tr("Reader"));
    // Holds within one level only; --port before the subcommand and --usb after it is allowed, and
    // the later level wins.
    level.usb->excludes(level.port);
}

void addLogLevel(CLI::App& app, LogOptions& options)
{
    std::string names;
    for (const auto& [name, level] : kLogLevels)
        names += (names.empty() ? "" : ", ") + name;
    app.add_option("--log", options.level,
                   format(tr("library log level: %s (from the most to the least said); logs go to standard error"),
                          names.c_str()))
        ->transform(logLevel())
        ->type_name("LEVEL")
        ->group(tr("Logging"));
    app.add_option("--log-file", options.file,
                   tr("append the library's log to FILE instead (level debug unless --log)"))
        ->type_name("FILE")
        ->group(tr("Logging"));
}

} // namespace

void addProgramOptions(CLI::App& program)
{
    ProgramOptions& p = programOptions();
    addLevel(program, p.reader, p.readerValues);
    addLogLevel(program, p.log);
}

void addBaudOption(CLI::App& app, int& baud)
{
    baudOption(app, baud);
}

// The callback runs when the subcommand's own options are parsed and settles which level counts.
// It holds options by reference, so the caller keeps them alive until then; the shared pointer
// does the same for level.
void addReaderOptions(CLI::App& app, ReaderOptions& options, ReaderDefault fallback)
{
    auto level = std::make_shared<ReaderLevel>();
    addLevel(app, *level, options);
    app.parse_complete_callback([level, &options, fallback] {
        const ReaderLevel& before = programOptions().reader;
        // The reader is taken whole from one level, never mixed: in "sdtcard --port P read --usb"
        // the port before the subcommand is ignored.
        const ReaderLevel& named = level->namesReader() ? *level : before;
        const bool baudGiven = level->baud->count() > 0 || before.baud->count() > 0;
        // The program's own values are stored only once its parsing ends, after this: take
        // them from the parsed results.
        if (&named == &before) {
            options.port = before.port->count() > 0 ? before.port->as<std::string>() : "";
            options.usbSerial = before.usb->results().empty() ? "" : before.usb->results().front();
        }
        // The baud rate is inherited apart from the reader: "sdtcard --baud 9600 read --port P"
        // opens P at 9600. A rate given on the subcommand itself wins.
        if (level->baud->count() == 0 && before.baud->count() > 0)
            options.baud = before.baud->as<int>();
        // With no reader named, the FirstUsb fallback selects USB with an empty serial, which
        // matches the first reader found.
        options.usb = named.usb->count() > 0 || (!named.namesReader() && fallback == ReaderDefault::FirstUsb);
        if (!named.namesReader() && fallback == ReaderDefault::None)
            throw CLI::ValidationError(tr("name the reader with --port PATH [--baud N] or --usb [SERIAL]"));
        // Checked after the fallback, so --baud alone is refused too when the default is the first
        // USB reader.
        if (options.usb && baudGiven)
            throw CLI::ValidationError(tr("--baud goes with --port, not with --usb"));
    });
}

void addLogOptions(CLI::App& app, LogOptions& options)
{
    addLogLevel(app, options);
}

bool applyLog(const LogOptions& own, std::string& error, int leastLevel)
{
    // Either set of options is used whole: "sdtcard --log-file F read --log info" logs to standard
    // error, not to F.
    const bool given = own.level != 7 || !own.file.empty();
    const LogOptions& options = given ? own : programOptions().log;
    if (!options.file.empty()) {
        // Opened only to prove that it can be written and to create it with mode 0600; the library
        // gets the path, not this descriptor. Existing content is kept, and the mode of an
        // existing file is not changed.
        const int fd = open(options.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = format(tr("cannot write the log file %s: %s"), options.file.c_str(), std::strerror(errno));
            return false;
        }
        close(fd);
    }
    int level = options.level;
    // A file without a level means debug, raised here without a message when leastLevel is higher,
    // since the user asked for no level. With leastLevel 4 the result is 4, and the warning below
    // stays silent.
    if (level == 7 && !options.file.empty())
        level = std::max(3, leastLevel);
    // Reached by an explicit choice, such as --log debug where the least level is 4.
    if (level < leastLevel) {
        std::fprintf(stderr, "sdtcard: %s\n",
                     format(tr("logging at level %s, not lower: the lower levels hold card data"),
                            logLevelName(leastLevel).c_str())
                         .c_str());
        level = leastLevel;
    }
    // At 7 the library's log settings are left untouched.
    if (level < 7)
        SDT_ConfigLog(level, ZZ_LOG_FILE, options.file.empty() ? "/dev/stderr" : options.file.c_str());
    return true;
}

} // namespace sdtcard
