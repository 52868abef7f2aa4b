// SPDX-License-Identifier: Apache-2.0
#include "program.h"

#include "exit_codes.h"
#include "help_format.h"
#include "options.h"
#include "zuzarizez.h"

#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace sdtcard {

// Whatever escapes a command (out of memory, a thread that could not start) ends the tool
// with a message and an exit code instead of an abort.
int runProgram(int argc, char** argv, const std::vector<CommandEntry>& table)
try {
    CLI::App program("Reads second-generation resident identity cards and drives their readers.", "sdtcard");
    program.require_subcommand(1);
    // Subcommands take the program's formatter when they are added.
    program.formatter(std::make_shared<HelpFormatter>());
    // The tool's version, and that of the library it loaded, which may be a newer one.
    program.set_version_flag("--version", [] {
        return std::string("sdtcard " ZZ_VERSION_STRING "\nlibzuzarizez ") +
               SDT_GetLibraryVersion(nullptr, nullptr, nullptr);
    });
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
        for (CLI::App* sub : app->get_subcommands(nullptr))
            withFooter(sub);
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
            return fail(kExitUsage, "unknown command '" + std::string(argv[i]) + "' (commands: " + known + ")");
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
        fail(kExitUsage, std::string(e.what()) + " (sdtcard --help, sdtcard COMMAND --help)");
        return kExitUsage;
    }
    for (const Command& c : commands) {
        if (!c.app->parsed())
            continue;
        // Whatever a command did not foresee ends it in words, never in an abort.
        try {
            return c.run();
        } catch (const std::exception& e) {
            return fail(kExitCommandFailed, c.app->get_name() + " failed: " + e.what());
        } catch (...) {
            return fail(kExitCommandFailed, c.app->get_name() + " failed for an unknown reason");
        }
    }
    return kExitUsage;
} catch (const std::exception& e) {
    return fail(kExitCommandFailed, std::string("failed: ") + e.what());
}

} // namespace sdtcard
