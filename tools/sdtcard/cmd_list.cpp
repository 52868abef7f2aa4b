// SPDX-License-Identifier: Apache-2.0
// sdtcard list: the readers this machine may have, without opening a port unless asked.
#include "commands.h"
#include "exit_codes.h"
#include "messages.h"
#include "reader.h"

#include <glob.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>

namespace sdtcard {

namespace {

// Prints where a reader may be attached: first the USB devices from usbReaders, then the serial
// device nodes found by name, each with the by-id links that lead to it. With the probe option
// every listed serial port is also opened and asked for its SAM status. A port that cannot be
// opened or does not answer only yields a line of text, so the exit code stays 0 unless the log
// options are refused.
struct ListOptions {
    LogOptions log;
    bool probe = false;
    int baud = 115200;
};

std::vector<std::string> globbed(const char* pattern)
{
    std::vector<std::string> out;
    // Zeroed so that globfree has a valid structure to work on when glob finds nothing.
    glob_t g{};
    // Each path is copied into a string here, so the result outlives globfree. No match and a
    // failed search both leave it empty.
    if (glob(pattern, 0, nullptr, &g) == 0)
        out.assign(g.gl_pathv, g.gl_pathv + g.gl_pathc);
    globfree(&g);
    return out;
}

// Sends a SAM status to the port: what answers there, in words.
std::string probe(const std::string& port, int baud)
{
    ReaderOptions o;
    o.port = port;
    o.baud = baud;
    std::string error;
    Reader reader = openReader(o, error);
    // The reason for a failed open is itself the answer, which run prints under the port.
    if (!reader)
        return error;
    int r = SDT_GetSAMStatus(reader.handle());
    return r == ZZ_SW_SUCCESS ? tr("a reader answers (SAM working)") : sdtFailure(tr("SAM status"), r);
}

int run(const ListOptions& o)
{
    std::string error;
    if (!applyLog(o.log, error))
        return fail(kExitUsage, error);
    const std::vector<_XUSBDevice> usb = usbReaders();
    std::printf(tr("USB readers (%04x:%04x): %zu\n"), kReaderVid, kReaderPid, usb.size());
    for (const _XUSBDevice& d : usb)
        std::printf(tr("  %04x:%04x  serial %-20s bus %03u address %03u   sdtcard read --usb %s\n"), d.vid, d.pid,
                    d.serialNumber[0] ? d.serialNumber : tr("(none)"), d.bus_number, d.device_address, d.serialNumber);

    std::vector<std::string> ports = globbed("/dev/ttyUSB*");
    for (const std::string& p : globbed("/dev/ttyACM*"))
        ports.push_back(p);
    const std::vector<std::string> byId = globbed("/dev/serial/by-id/*");
    std::printf(tr("serial ports: %zu\n"), ports.size());
    for (const std::string& port : ports) {
        std::string names;
        for (const std::string& link : byId) {
            char target[PATH_MAX];
            // Links are matched by the device they resolve to: one that ends at /dev/ttyUSB0 is
            // shown beside that port. The null test comes first because target has no usable
            // content after a failure, as with a dangling link.
            if (realpath(link.c_str(), target) != nullptr && port == target)
                names += "  " + link;
        }
        std::printf("  %s%s\n", port.c_str(), names.c_str());
        if (o.probe)
            std::printf("    %s\n", probe(port, o.baud).c_str());
    }
    return kExitOk;
}

} // namespace

Command addListCommand(CLI::App& program)
{
    // Parsing fills these options after this function has returned; the lambda's copy of the
    // pointer keeps them alive until then.
    auto o = std::make_shared<ListOptions>();
    CLI::App* app = program.add_subcommand(
        "list", tr("USB readers and the serial ports that look like readers' (/dev/ttyUSB*, /dev/ttyACM*, "
                   "/dev/serial/by-id/*); no port is opened unless --probe"));
    app->add_flag("--probe", o->probe, tr("send a SAM status to each serial port and say what answers"));
    addBaudOption(*app, o->baud);
    addLogOptions(*app, o->log);
    return {app, [o] { return run(*o); }};
}

} // namespace sdtcard
