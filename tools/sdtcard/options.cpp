#include "options.h"

#include "zuzarizez.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

namespace sdtcard {

namespace {

// The library's log levels by name.
const std::vector<std::pair<std::string, int>> kLogLevels{
    {"verbose", 2}, {"debug", 3}, {"info", 4}, {"warn", 5}, {"error", 6}, {"assert", 7}};

CLI::Validator wholePositive()
{
    return CLI::Validator(
        [](std::string& value) -> std::string {
            errno = 0;
            char* end = nullptr;
            long n = std::strtol(value.c_str(), &end, 10);
            bool digitsOnly = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
            if (!digitsOnly || *end != '\0' || errno != 0 || n <= 0 || n > INT_MAX)
                return "takes a positive whole number of bits per second, not '" + value + "'";
            return "";
        },
        "N>0");
}

} // namespace

void addBaudOption(CLI::App& app, int& baud)
{
    app.add_option("--baud", baud,
                   "baud rate of the serial port (default 115200); standard rates are set directly, "
                   "others through the port's custom divisor")
        ->check(wholePositive())
        ->type_name("N")
        ->group("Reader");
}

void addReaderOptions(CLI::App& app, ReaderOptions& options)
{
    CLI::Option* port =
        app.add_option("--port", options.port, "the reader's serial port, for example /dev/ttyUSB0")
                             ->type_name("PATH")
                             ->group("Reader");
    addBaudOption(app, options.baud);
    app.get_option("--baud")->needs(port);
    CLI::Option* usb = app.add_option("--usb", options.usbSerial,
                                      "the USB reader with that serial number, or the first one without")
                           ->expected(0, 1)
                           ->type_name("[SERIAL]")
                           ->group("Reader");
    usb->excludes(port);
    options.usbOption = usb;
    app.parse_complete_callback([&options] {
        if (options.port.empty() && !options.usb())
            throw CLI::ValidationError("name the reader with --port PATH [--baud N] or --usb [SERIAL]");
    });
}

void addLogOptions(CLI::App& app, LogOptions& options)
{
    std::string names;
    for (const auto& [name, level] : kLogLevels)
        names += (names.empty() ? "" : ", ") + name;
    app.add_option("--log", options.level,
                   "library log level: " + names + " (from the most to the least said); logs go to standard error")
        ->transform(CLI::CheckedTransformer(kLogLevels, CLI::ignore_case).description(""))
        ->type_name("LEVEL")
        ->group("Logging");
    app.add_option("--log-file", options.file, "append the library's log to FILE instead (level debug unless --log)")
        ->type_name("FILE")
        ->group("Logging");
}

void applyLog(const LogOptions& options)
{
    int level = options.level;
    if (level == 7 && !options.file.empty())
        level = 3;
    if (level < 7)
        SDT_ConfigLog(level, ZZ_LOG_FILE, options.file.empty() ? "/dev/stderr" : options.file.c_str());
}

} // namespace sdtcard
