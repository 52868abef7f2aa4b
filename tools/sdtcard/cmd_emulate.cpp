// sdtcard emulate: a virtual reader on a pseudo-terminal, for trying the other commands.
#include "commands.h"
#include "emulator_options.h"
#include "exit_codes.h"
#include "pty_server.h"
#include "signals.h"
#ifdef ZZ_EMULATOR_USB
#include "usb_host.h"
#endif

#include <memory>
#include <vector>

namespace sdtcard {

namespace {

struct EmulateOptions {
    std::string card = "resident";
    std::string fault;
    bool paced = false;
    bool usb = false;
    int readers = 1;
    std::vector<std::string> command;
};

#ifdef ZZ_EMULATOR_USB
int runUsb(const EmulateOptions& o)
{
    if (o.command.empty())
        return fail(kExitUsage, "--usb needs the command to run after --");
    if (!zzemu::restartUnderPreload())
        return fail(kExitNoReader, "the emulated USB devices need umockdev's preload library");
    zzemu::UsbHostOptions host;
    host.readers = o.readers;
    host.card = o.card;
    std::vector<char*> argv;
    for (const std::string& arg : o.command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return zzemu::runUsbHost(host, argv.data());
}
#endif

int run(const EmulateOptions& o)
{
#ifdef ZZ_EMULATOR_USB
    if (o.usb)
        return runUsb(o);
#endif
    if (!o.command.empty())
        return fail(kExitUsage, "a command to run goes with --usb only");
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
#ifdef ZZ_EMULATOR_USB
    app->add_flag("--usb", o->usb,
                  "instead of a pseudo-terminal, attach emulated USB readers and run COMMAND (after --) "
                  "with them under umockdev's preload until it exits; the exit status is COMMAND's");
    app->add_option("--readers", o->readers, "with --usb: how many readers to attach (default 1)")
        ->check(CLI::Range(0, 16));
    app->add_option("command", o->command, "with --usb: the program to run, after --")->type_name("COMMAND");
#endif
    return {app, [o] { return run(*o); }};
}

} // namespace sdtcard
