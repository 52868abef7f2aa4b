// SPDX-License-Identifier: Apache-2.0
// sdtcard serve, as sdtcard sees it: the bridge is an executable of its own, so that the
// other commands never load the HTTP library. It takes this process's place with the same
// command line.
#include "commands.h"
#include "exit_codes.h"
#include "messages.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>

namespace sdtcard {

namespace {

// Beside this program (the build tree), then where an installation puts it, both found
// from this program's own file.
int startBridge(char** argv)
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return fail(kExitCommandFailed, format(tr("serve: this program's own file is not known: %s"),
                                               std::strerror(length < 0 ? errno : ENOENT)));
    std::string programDir(self, size_t(length));
    programDir.erase(programDir.rfind('/')); // the kernel's path is absolute
    std::string tried;
    for (const std::string& dir : {programDir, programDir + "/" ZZ_SERVE_FROM_BINDIR}) {
        const std::string bridge = dir + "/sdtcard-serve";
        execv(bridge.c_str(), argv);
        if (errno != ENOENT)
            return fail(kExitCommandFailed,
                        format(tr("serve: cannot start %s: %s"), bridge.c_str(), std::strerror(errno)));
        tried += (tried.empty() ? "" : tr(" or ")) + bridge;
    }
    return fail(kExitCommandFailed, format(tr("serve: the bridge is not installed (no %s)"), tried.c_str()));
}

} // namespace

Command addServeHandOff(CLI::App& program, char** argv)
{
    CLI::App* app = program.add_subcommand("serve", tr(kServeSummary));
    // Its options and its --help are the bridge's: what follows the command is left to it.
    app->set_help_flag();
    app->allow_extras()->prefix_command();
    return {app, [argv] { return startBridge(argv); }};
}

} // namespace sdtcard
