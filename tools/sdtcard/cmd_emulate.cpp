// SPDX-License-Identifier: Apache-2.0
// sdtcard emulate: a virtual reader on a pseudo-terminal, for trying the other commands.
#include "commands.h"
#include "control_input.h"
#include "emulator_options.h"
#include "exit_codes.h"
#include "messages.h"
#include "pty_server.h"
#include "signals.h"

#include <memory>

namespace sdtcard {

namespace {

// Serves a virtual reader on a pseudo-terminal until a stop is requested. addEmulateCommand binds
// the command line to one shared set of options and returns a function that passes them to run.
// run checks the card and the fault before it opens anything, then starts the control socket,
// plugs the reader in, prints its path and serves control input. Each failure on the way ends it
// with a message and an exit code.
struct EmulateOptions {
    std::string card = "resident";
    std::string fault;
    bool paced = false;
    bool commands = false;
    std::string socketPath, linkPath;
};

int run(const EmulateOptions& o)
{
    // Declared before the server and the control built on it, so it is destroyed after them.
    zzemu::Emulator emulator;
    std::string error;
    if (!zzemu::insertCard(o.card, emulator.reader(), error))
        return fail(kExitUsage, error);
    if (!o.fault.empty()) {
        zzemu::Fault fault;
        if (!zzemu::parseFault(o.fault, fault, error))
            return fail(kExitUsage, error);
        emulator.faults().setPermanent(fault);
    }
    catchStopSignals();
    zzemu::PtyServer server(emulator);
    server.setPaced(o.paced);
    zzemu::ReaderControl control(emulator, server, o.linkPath);
    zzemu::ControlInput input;
    // The socket listens before the path is printed, so a script that has read the path can
    // connect at once.
    if (!o.socketPath.empty() && !input.listen(o.socketPath, error))
        return fail(kExitUsage, error);
    if (!control.plug(error))
        return fail(kExitNoReader, error);
    std::printf("%s\n", control.path().c_str());
    // Output to a pipe is buffered in full; without the flush a script waiting for the path would
    // not get it while the reader is served.
    std::fflush(stdout);
    input.serve(control, o.commands, false, stopRequested, "sdtcard emulate");
    server.stop();
    return kExitOk;
}

} // namespace

Command addEmulateCommand(CLI::App& program)
{
    // The parser stores into these fields after this function has returned, so they cannot be
    // locals. The returned function's copy of the pointer keeps them alive until the command runs.
    auto o = std::make_shared<EmulateOptions>();
    CLI::App* app = program.add_subcommand(
        "emulate", tr("serve a virtual reader on a pseudo-terminal and print its path (the --port of the other "
                      "commands) until interrupted"));
    app->add_option("--card", o->card, zzemu::cardHelp() + tr(" (default resident)"))->type_name("CARD");
    app->add_option("--fault", o->fault, zzemu::faultHelp())->type_name("KIND[=N]");
    app->add_flag("--pace", o->paced, tr("send every reply byte no sooner than the baud rate the host set allows"));
    app->add_flag("--commands", o->commands, tr("read commands that change the reader on standard input (below)"));
    app->add_option("--control-socket", o->socketPath,
                    tr("take the same commands on a Unix socket at PATH, each answered \"ok ...\" or \"error ...\""))
        ->type_name("PATH");
    app->add_option("--link", o->linkPath,
                    tr("keep PATH a symbolic link to the current pty and print it instead of the pty's path: after "
                       "unplug and plug the host opens PATH again, as a udev by-id link"))
        ->type_name("PATH");
    app->footer(zzemu::controlHelp());
    return {app, [o] { return run(*o); }};
}

} // namespace sdtcard
