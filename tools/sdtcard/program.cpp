// SPDX-License-Identifier: Apache-2.0
#include "program.h"

#include "exit_codes.h"
#include "help_format.h"
#include "messages.h"
#include "options.h"
#include "zuzarizez.h"

#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace sdtcard {

const char* const kServeSummary =
    N_("serve the reader to pages in a browser on this machine: HTTP with JSON on 127.0.0.1 and [::1] only, "
       "until interrupted; without --port or --usb, the first USB reader, waited for");

// Whatever escapes a command (out of memory, a thread that could not start) ends the tool
// with a message and an exit code instead of an abort.
int runProgram(int argc, char** argv, const std::vector<CommandEntry>& table)
try {
    CLI::App program(tr("Reads second-generation resident identity cards and drives their readers."), "sdtcard");
    program.require_subcommand(1);
    // Subcommands take the program's formatter, the help flag and the default group when they
    // are added.
    program.formatter(std::make_shared<HelpFormatter>());
    program.option_defaults()->group(tr("Options"));
    program.set_help_flag("-h,--help", tr("Print this help message and exit"));
    // The tool's version, and that of the library it loaded, which may be a newer one.
    program.set_version_flag(
        "--version",
        [] {
            return std::string("sdtcard " ZZ_VERSION_STRING "\nlibzuzarizez ") +
                   SDT_GetLibraryVersion(nullptr, nullptr, nullptr);
        },
        tr("Display program version information and exit"));
    addProgramOptions(program);
    // Building every command with its options costs more than reading a card: when the first
    // word names a command, that one is built alone. Otherwise (help, options before the
    // command, an unknown one) all are.
    const CommandEntry* named = nullptr;
    for (const CommandEntry& entry : table)
        if (argc > 1 && std::strcmp(argv[1], entry.name) == 0)
            named = &entry;
    std::vector<Command> commands;
    for (const CommandEntry& entry : table)
        if (named == nullptr || named == &entry)
            commands.push_back(entry.add(program));
    std::function<void(CLI::App*)> withFooter = [&](CLI::App* app) {
        app->footer(app->get_footer().empty() ? exitCodeHelp() : app->get_footer() + "\n" + exitCodeHelp());
        for (CLI::App* sub : app->get_subcommands(nullptr)) {
            sub->group(tr("Subcommands"));
            // A subcommand's help flag is made before it takes the program's default group.
            if (CLI::Option* help = sub->get_help_ptr())
                help->group(tr("Options"));
            withFooter(sub);
        }
    };
    withFooter(&program);
    // CLI11 would call an unknown command an extra argument, or a missing one. Options
    // before the command are left to CLI11.
    CLI::App* level = &program;
    for (int i = 1; i < argc && argv[i][0] != '-' && !level->get_subcommands(nullptr).empty(); ++i) {
        CLI::App* next = nullptr;
        std::string known;
        for (CLI::App* sub : level->get_subcommands(nullptr)) {
            known += (known.empty() ? "" : ", ") + sub->get_name();
            if (sub->get_name() == argv[i])
                next = sub;
        }
        if (next == nullptr)
            return fail(kExitUsage, format(tr("unknown command '%s' (commands: %s)"), argv[i], known.c_str()));
        level = next;
    }
    try {
        program.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return program.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return program.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return program.exit(e);
    } catch (const CLI::ParseError& e) {
        fail(kExitUsage, format(tr("%s (sdtcard --help, sdtcard COMMAND --help)"), e.what()));
        return kExitUsage;
    }
    for (const Command& c : commands) {
        if (!c.app->parsed())
            continue;
        // Whatever a command did not foresee ends it in words, never in an abort.
        try {
            return c.run();
        } catch (const std::exception& e) {
            return fail(kExitCommandFailed, format(tr("%s failed: %s"), c.app->get_name().c_str(), e.what()));
        } catch (...) {
            return fail(kExitCommandFailed, format(tr("%s failed for an unknown reason"), c.app->get_name().c_str()));
        }
    }
    return kExitUsage;
} catch (const std::exception& e) {
    return fail(kExitCommandFailed, format(tr("failed: %s"), e.what()));
}

} // namespace sdtcard
