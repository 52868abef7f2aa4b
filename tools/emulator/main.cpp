// SPDX-License-Identifier: Apache-2.0
// sdt-emulator: a virtual reader on a pseudo-terminal. The first line of output is the
// port path to open (the --link path when given); it serves until interrupted or until its
// standard input closes, and takes commands that change the reader while it runs.
#include "control_input.h"
#include "emulator_options.h"
#include "pty_server.h"
#ifdef ZZ_EMULATOR_USB
#include "usb_host.h"
#endif

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {
// The type the language lets a signal handler write while the main flow reads it.
volatile sig_atomic_t g_stop = 0;
void onSignal(int)
{
    // Setting the flag is all that is done in signal context; the serving loop asks for it and
    // run() does the closing.
    g_stop = 1;
}

void usage(std::FILE* to)
{
    // The three %s take the card, fault and control help in that order, so moving a paragraph
    // means moving its argument too.
    std::fprintf(to,
                 "usage: sdt-emulator [--until-stdin-closes] [--commands] [--control-socket PATH] [--link PATH]\n"
                 "                    [--card CARD] [--fault KIND[=N]] [--pace]\n"
                 "Serves a virtual identity card reader on a pseudo-terminal and prints its path.\n"
                 "--card CARD puts a card in the reader's field; %s.\n"
                 "--fault KIND[=N]: %s.\n"
                 "--pace sends every reply byte no sooner than the baud rate the host set allows.\n"
                 "--until-stdin-closes ends the emulator when its standard input ends, and reads commands there.\n"
                 "--commands reads commands on standard input; --control-socket PATH takes them on a Unix socket\n"
                 "(each answered \"ok ...\" or \"error ...\" to its sender too).\n"
                 "--link PATH keeps PATH a symbolic link to the current pty, printed instead of the pty's path:\n"
                 "after unplug and plug the host opens PATH again, as a udev by-id link.\n"
                 "%s"
#ifdef ZZ_EMULATOR_USB
                 "   or: sdt-emulator --usb [--readers N] [--card CARD] -- COMMAND [ARG...]\n"
                 "runs COMMAND with emulated USB readers attached (under the umockdev preload).\n"
#endif
                 ,
                 zzemu::cardHelp().c_str(), zzemu::faultHelp().c_str(), zzemu::controlHelp().c_str());
}

// A refused argument: one line that says what is wrong.
int refuse(const std::string& what)
{
    std::fprintf(stderr, "sdt-emulator: %s\n", what.c_str());
    return 2;
}

int run(int argc, char** argv)
{
#ifdef ZZ_EMULATOR_USB
    // The search ends at "--" because what follows belongs to COMMAND, which may have a --usb of
    // its own. In USB mode the whole argument list is handed on unparsed.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--usb") == 0)
            return zzemu::usbHostMain(argc, argv);
#endif
    bool watchStdin = false;
    bool commands = false;
    bool paced = false;
    std::string socketPath, linkPath;
    // Built before the arguments are read, since --card and --fault act on it at once, and
    // declared before the server and control that refer to it, so it is destroyed after them.
    zzemu::Emulator emulator;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Checked once here, so each argv[++i] below is sure to have a value.
        const bool takesValue = arg == "--card" || arg == "--fault" || arg == "--control-socket" || arg == "--link";
        if (takesValue && i + 1 == argc)
            return refuse(arg + " needs a value");
        std::string error;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--until-stdin-closes") {
            watchStdin = true;
        } else if (arg == "--commands") {
            commands = true;
        } else if (arg == "--control-socket") {
            socketPath = argv[++i];
        } else if (arg == "--link") {
            linkPath = argv[++i];
        } else if (arg == "--pace") {
            paced = true;
        } else if (arg == "--card") {
            // No serving thread runs yet, so the reader is changed directly; once it serves,
            // changes go through ReaderControl.
            if (!zzemu::insertCard(argv[++i], emulator.reader(), error))
                return refuse(error);
        } else if (arg == "--fault") {
            zzemu::Fault fault;
            if (!zzemu::parseFault(argv[++i], fault, error))
                return refuse(error);
            // A later --fault replaces an earlier one, as only one permanent fault is kept.
            emulator.faults().setPermanent(fault);
        } else {
            return refuse("unknown argument '" + arg + "' (sdt-emulator --help lists them)");
        }
    }
    // Before the port is told: a client may signal as soon as it has it.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    zzemu::PtyServer server(emulator);
    // Set before plug() starts the serving thread, so the very first reply is paced too.
    server.setPaced(paced);
    zzemu::ReaderControl control(emulator, server, linkPath);
    zzemu::ControlInput input;
    std::string error;
    // The socket comes before the pty: a path that cannot be used ends the program before a link
    // is made, and a client that has read the port path finds the socket already listening.
    if (!socketPath.empty() && !input.listen(socketPath, error)) {
        std::fprintf(stderr, "sdt-emulator: %s\n", error.c_str());
        return 2;
    }
    // Exit status 1 means the reader could not be served, 2 that the command line could not be
    // used.
    if (!control.plug(error)) {
        std::fprintf(stderr, "sdt-emulator: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", control.path().c_str());
    // Output to a pipe is buffered in blocks, so without the flush a parent process would wait for
    // the path in vain.
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Either option turns on reading of standard input, but only --until-stdin-closes makes its
    // end the end of the emulator.
    input.serve(
        control, watchStdin || commands, watchStdin, [] { return g_stop != 0; }, "sdt-emulator");
    // Joins the serving thread while the emulator it feeds still exists; the link goes afterwards,
    // when control is destroyed.
    server.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Whatever was not foreseen ends the program in words, never in an abort.
    try {
        // Catching what run() throws also guarantees that its objects are destroyed, so the link
        // is removed and the serving thread joined on that way out too.
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sdt-emulator: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "sdt-emulator: failed for an unknown reason\n");
    }
    return 1;
}
