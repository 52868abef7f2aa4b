// sdt-emulator: a virtual reader on a pseudo-terminal. The first line of output is the
// port path to open; it serves until interrupted or until its standard input closes.
#include "emulator_options.h"
#include "pty_server.h"
#ifdef ZZ_EMULATOR_USB
#include "usb_host.h"
#endif

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {
volatile sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

void usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: sdt-emulator [--until-stdin-closes] [--card CARD] [--fault KIND[=N]] [--pace]\n"
                 "Serves a virtual identity card reader on a pseudo-terminal and prints its path.\n"
                 "--card CARD puts a card in the reader's field; %s.\n"
                 "--fault KIND[=N]: %s.\n"
                 "--pace sends every reply byte no sooner than the baud rate the host set allows.\n"
#ifdef ZZ_EMULATOR_USB
                 "   or: sdt-emulator --usb [--readers N] [--card CARD] -- COMMAND [ARG...]\n"
                 "runs COMMAND with emulated USB readers attached (under the umockdev preload).\n"
#endif
                 , zzemu::cardHelp().c_str(), zzemu::faultHelp().c_str());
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
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--usb") == 0)
            return zzemu::usbHostMain(argc, argv);
#endif
    bool watchStdin = false;
    bool paced = false;
    zzemu::Emulator emulator;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = arg == "--card" || arg == "--fault";
        if (takesValue && i + 1 == argc)
            return refuse(arg + " needs a value");
        std::string error;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--until-stdin-closes") {
            watchStdin = true;
        } else if (arg == "--pace") {
            paced = true;
        } else if (arg == "--card") {
            if (!zzemu::insertCard(argv[++i], emulator.reader(), error))
                return refuse(error);
        } else if (arg == "--fault") {
            zzemu::Fault fault;
            if (!zzemu::parseFault(argv[++i], fault, error))
                return refuse(error);
            emulator.faults().setPermanent(fault);
        } else {
            return refuse("unknown argument '" + arg + "' (sdt-emulator --help lists them)");
        }
    }
    zzemu::PtyServer server(emulator);
    server.setPaced(paced);
    if (!server.start()) {
        std::fprintf(stderr, "sdt-emulator: no pseudo-terminal available\n");
        return 1;
    }
    std::printf("%s\n", server.slavePath().c_str());
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!g_stop) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (watchStdin && poll(&p, 1, 200) > 0) {
            char c;
            if (read(STDIN_FILENO, &c, 1) <= 0)
                break;
        } else if (!watchStdin) {
            pause();
        }
    }
    server.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Whatever was not foreseen ends the program in words, never in an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sdt-emulator: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "sdt-emulator: failed for an unknown reason\n");
    }
    return 1;
}
