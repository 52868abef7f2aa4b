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
#include <poll.h>
#include <unistd.h>

namespace {
volatile sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

void usage()
{
    std::fprintf(stderr,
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
} // namespace

int main(int argc, char** argv)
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
        if (std::strcmp(argv[i], "--until-stdin-closes") == 0) {
            watchStdin = true;
        } else if (std::strcmp(argv[i], "--pace") == 0) {
            paced = true;
        } else if (std::strcmp(argv[i], "--card") == 0 && i + 1 < argc) {
            std::string error;
            if (!zzemu::insertCard(argv[++i], emulator.reader(), error)) {
                std::fprintf(stderr, "sdt-emulator: %s\n", error.c_str());
                return 2;
            }
        } else if (std::strcmp(argv[i], "--fault") == 0 && i + 1 < argc) {
            zzemu::Fault fault;
            std::string error;
            if (!zzemu::parseFault(argv[++i], fault, error)) {
                std::fprintf(stderr, "sdt-emulator: %s\n", error.c_str());
                return 2;
            }
            emulator.faults().setPermanent(fault);
        } else {
            usage();
            return 2;
        }
    }
    // Before the port is told: a client may signal as soon as it has it.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    zzemu::PtyServer server(emulator);
    server.setPaced(paced);
    if (!server.start()) {
        std::fprintf(stderr, "sdt-emulator: no pseudo-terminal available\n");
        return 1;
    }
    std::printf("%s\n", server.slavePath().c_str());
    std::fflush(stdout);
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
