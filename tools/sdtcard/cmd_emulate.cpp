// sdtcard emulate: a virtual reader on a pseudo-terminal, for trying the other commands.
#include "commands.h"
#include "emulator_options.h"
#include "exit_codes.h"
#include "pty_server.h"
#include "signals.h"

#include <memory>

namespace sdtcard {

namespace {

struct EmulateOptions {
    std::string card = "resident";
    std::string fault;
    bool paced = false;
};


int run(const EmulateOptions& o)
{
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
    if (!server.start())
        return fail(kExitNoReader, "no pseudo-terminal available");
    std::printf("%s\n", server.slavePath().c_str());
    std::fflush(stdout);
    waitForStop();
    server.stop();
    return kExitOk;
}

} // namespace

Command addEmulateCommand(CLI::App& program)
{
    auto o = std::make_shared<EmulateOptions>();
    CLI::App* app = program.add_subcommand(
        "emulate", "serve a virtual reader on a pseudo-terminal and print its path (the --port of the other "
                   "commands) until interrupted");
    app->add_option("--card", o->card, zzemu::cardHelp() + " (default resident)")->type_name("CARD");
    app->add_option("--fault", o->fault, zzemu::faultHelp())->type_name("KIND[=N]");
    app->add_flag("--pace", o->paced, "send every reply byte no sooner than the baud rate the host set allows");
    return {app, [o] { return run(*o); }};
}

} // namespace sdtcard
