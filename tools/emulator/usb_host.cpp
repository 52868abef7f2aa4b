// SPDX-License-Identifier: Apache-2.0
#include "usb_host.h"

#include "emulator.h"
#include "emulator_options.h"
#include "usb_devices.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <link.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs a command with emulated USB readers attached and hands back its exit status. usbHostMain
// first checks that LD_PRELOAD names the preload; if not, it adds it and executes the same program
// again, so the options are parsed only in the restarted process. runUsbHost then sets up the
// testbed, builds an emulator and a reader for each one asked for, starts the command with the
// current environment and waits for it. g_child is the one piece of state shared with the signal
// handler.
extern char** environ;

namespace zzemu {

namespace {

constexpr const char* PRELOAD = "libumockdev-preload.so.0";

volatile sig_atomic_t g_child = 0;

// The command is the one to stop: an interrupt or termination of the host goes to it.
void forward(int signal)
{
    // Zero means no child; kill with pid 0 would signal the host's whole process group.
    if (g_child > 0)
        kill(g_child, signal);
}

bool preloaded()
{
    // Reads the same variable that addPreload sets, so the restarted program passes this check and
    // there is at most one restart.
    const char* current = std::getenv("LD_PRELOAD");
    return current != nullptr && std::strstr(current, PRELOAD) != nullptr;
}

// A sanitizer runtime this program was linked with must come before any preload.
std::string sanitizerRuntime()
{
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const char* name = info->dlpi_name;
            if (name != nullptr && (std::strstr(name, "/libasan.so") || std::strstr(name, "/libtsan.so"))) {
                *static_cast<std::string*>(out) = name;
                // A nonzero return ends the walk at the first match.
                return 1;
            }
            return 0;
        },
        &found);
    return found;
}

// The preload goes after whatever is preloaded already, and after a sanitizer runtime.
void addPreload()
{
    const char* current = std::getenv("LD_PRELOAD");
    // An empty LD_PRELOAD counts as unset. With "a.so" set the result is
    // "a.so:libumockdev-preload.so.0"; with nothing set and no sanitizer it is the preload's name
    // alone, without a colon.
    std::string value = current != nullptr && *current != '\0' ? std::string(current) : sanitizerRuntime();
    value += value.empty() ? PRELOAD : std::string(":") + PRELOAD;
    setenv("LD_PRELOAD", value.c_str(), 1);
}

int exitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A command killed by SIGTERM (15) gives 143, as a shell reports it.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

} // namespace

int runUsbHost(const UsbHostOptions& options, char* const* command)
{
    // The testbed sets UMOCKDEV_DIR, which the command inherits; it goes away at exit.
    usb::testbed();
    int status = 127;
    {
        // Declared before the readers and so destroyed after them, since each reader holds a
        // reference to its emulator. The unique_ptr keeps that reference valid when the vector
        // grows.
        std::vector<std::unique_ptr<Emulator>> emulators;
        std::vector<std::unique_ptr<usb::UsbReader>> readers;
        for (int i = 0; i < options.readers; ++i) {
            emulators.push_back(std::make_unique<Emulator>());
            std::string error;
            if (!insertCard(options.card, emulators.back()->reader(), error)) {
                std::fprintf(stderr, "sdt-emulator: %s\n", error.c_str());
                return 2;
            }
            char serial[32];
            // The first reader is ZZEMU0001 at address 2, the sixteenth ZZEMU0016 at address 17.
            std::snprintf(serial, sizeof serial, "ZZEMU%04d", i + 1);
            readers.push_back(std::make_unique<usb::UsbReader>(*emulators.back(), 1, 2 + i, serial));
        }
        std::signal(SIGINT, forward);
        std::signal(SIGTERM, forward);
        pid_t pid = 0;
        // On failure status keeps its 127.
        if (posix_spawnp(&pid, command[0], nullptr, nullptr, command, environ) != 0) {
            std::fprintf(stderr, "sdt-emulator: cannot start %s\n", command[0]);
        } else {
            g_child = pid;
            int raw = 0;
            // A forwarded signal can interrupt the wait; the readers must stay attached until the
            // command has really ended.
            while (waitpid(pid, &raw, 0) == -1 && errno == EINTR) {
            }
            // Once the child is reaped its pid may be reused, so a later signal must not be sent
            // to it.
            g_child = 0;
            status = exitStatus(raw);
        }
    }
    return status;
}

int usbHostMain(int argc, char** argv)
{
    // The host runs under the preload too, so that its device events reach the command.
    if (!preloaded()) {
        addPreload();
        // The loader reads LD_PRELOAD only at program start, hence the restart. execv returns only
        // when it fails.
        execv("/proc/self/exe", argv);
        std::fprintf(stderr, "sdt-emulator: cannot restart under %s\n", PRELOAD);
        return 1;
    }
    UsbHostOptions options;
    std::string wrong = "no command to run (-- COMMAND [ARG...])";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--usb")
            continue;
        if (arg == "--readers" && i + 1 < argc) {
            const std::string value = argv[++i];
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            // Refuses an empty value, "3x" (end stops at the x), -1 and 17; 0 is allowed and
            // attaches nothing.
            if (value.empty() || *end != '\0' || n < 0 || n > 16) {
                wrong = "--readers takes 0 to 16, not '" + value + "'";
                break;
            }
            options.readers = static_cast<int>(n);
        } else if (arg == "--card" && i + 1 < argc) {
            options.card = argv[++i];
        } else if (arg == "--" && i + 1 < argc) {
            // argv ends with a null pointer, so its tail is already the terminated list that
            // posix_spawnp needs.
            return runUsbHost(options, argv + i + 1);
        } else {
            // These two get here only as the last argument, because the branches above require a
            // value after them. A final "--" keeps the initial message.
            if (arg == "--readers" || arg == "--card")
                wrong = arg + " needs a value";
            else if (arg != "--")
                wrong = "unknown argument '" + arg + "'";
            break;
        }
    }
    std::fprintf(stderr, "sdt-emulator: %s\n", wrong.c_str());
    std::fprintf(stderr, "usage: sdt-emulator --usb [--readers N] [--card CARD] -- COMMAND [ARG...]\n"
                         "Runs COMMAND under the umockdev preload with N emulated USB readers (default 1, at\n"
                         "most 16) attached on bus 1 from address 2 on, and serves them until it exits.\n");
    return 2;
}

} // namespace zzemu
