// sdtcard: identity card readers from the command line. A client of the public header only
// (and of the reader emulator for `sdtcard emulate`).
#include "commands.h"
#include "exit_codes.h"
#include "options.h"

#include <CLI/CLI.hpp>

#include <vector>

int main(int argc, char** argv)
{
    using namespace sdtcard;
    CLI::App program("Reads second-generation resident identity cards and drives their readers.", "sdtcard");
    program.require_subcommand(1);
    program.footer(exitCodeHelp());
    addProgramOptions(program);
    const std::vector<Command> commands{addListCommand(program),  addSamCommand(program),
                                        addReadCommand(program),  addWatchCommand(program),
                                        addIccCommand(program),   addVoiceCommand(program),
                                        addEmulateCommand(program)};
    for (const Command& c : commands)
        c.app->footer(exitCodeHelp());
    // CLI11 would call an unknown command an extra argument.
    if (argc > 1 && argv[1][0] != '-') { // options before the command are left to CLI11
        std::string known;
        bool isKnown = false;
        for (const Command& c : commands) {
            known += (known.empty() ? "" : ", ") + c.app->get_name();
            isKnown = isKnown || c.app->get_name() == argv[1];
        }
        if (!isKnown)
            return fail(kExitUsage, "unknown command '" + std::string(argv[1]) + "' (commands: " + known + ")");
    }
    try {
        program.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return program.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return program.exit(e);
    } catch (const CLI::ParseError& e) {
        fail(kExitUsage, std::string(e.what()) + " (sdtcard --help, sdtcard COMMAND --help)");
        return kExitUsage;
    }
    for (const Command& c : commands)
        if (c.app->parsed())
            return c.run();
    return kExitUsage;
}
