// SPDX-License-Identifier: Apache-2.0
// Wall time of `sdtcard read` as a whole process (start to exit) against the emulator
// answering at once on a pty, beside the same card read inside the library and a process
// that only loads the library (the machine's floor for any program using it).
#include "bench_stats.h"
#include "emulator_options.h"
#include "pty_reader.h"

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kRuns = 50;

// Runs the program with its output thrown away; its exit code, or -1.
int runQuiet(const std::vector<std::string>& argv)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void figure(const char* name, double value, const char* unit)
{
    std::printf("figure | %s | %.3f | %s\n", name, value, unit);
}

} // namespace

int main()
{
    zzbench::PtyReader reader;
    if (!reader.insertCard("resident") || !reader.open()) {
        std::fprintf(stderr, "no emulated reader\n");
        return 1;
    }
    const std::string port = reader.server.slavePath();

    int failures = 0;
    auto cardRead = [&](void* handle) { failures += zzbench::readCard(handle); };
    const double inLibrary = zzbench::medianMs(kRuns, [&] { cardRead(reader.handle); });
    // A port takes one handle at a time: the others below open it themselves.
    SDT_CloseDevice(reader.handle);
    reader.handle = nullptr;
    const double withOpen = zzbench::medianMs(kRuns, [&] {
        void* handle = SDT_OpenDevice2(nullptr, port.c_str(), 115200);
        failures += handle == nullptr;
        if (handle != nullptr) {
            cardRead(handle);
            SDT_CloseDevice(handle);
        }
    });
    const double process = zzbench::medianMs(kRuns, [&] {
        failures += runQuiet({ZZ_SDTCARD, "read", "--port", port}) != 0;
    });

    const double libraryOnly = zzbench::medianMs(kRuns, [&] { failures += runQuiet({ZZ_LIBRARY_ONLY}) != 0; });

    std::printf("sdtcard read against the instant emulator, median of %d runs each%s\n", kRuns,
                failures ? " (with failures)" : "");
    figure("sdtcard read process, start to exit", process, "ms");
    figure("in-library card read (find, select, base message)", inLibrary, "ms");
    figure("in-library open, card read, close", withOpen, "ms");
    figure("sdtcard process over the in-library card read", process - inLibrary, "ms");
    figure("a process that only loads the library, start to exit", libraryOnly, "ms");
    figure("sdtcard process over that one and the in-library read", process - libraryOnly - inLibrary, "ms");
    return failures ? 1 : 0;
}
