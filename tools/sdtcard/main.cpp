// SPDX-License-Identifier: Apache-2.0
// sdtcard: identity card readers from the command line. A client of the public header only
// (and of the reader emulator for `sdtcard emulate`).
#include "commands.h"
#include "program.h"

int main(int argc, char** argv)
{
    using namespace sdtcard;
    return runProgram(argc, argv, [argv](CLI::App& program) {
        return std::vector<Command>{addListCommand(program),  addSamCommand(program),   addReadCommand(program),
                                    addWatchCommand(program), addIccCommand(program),   addVoiceCommand(program),
#ifdef ZZ_WITH_SERVE
                                    addServeHandOff(program, argv),
#endif
                                    addEmulateCommand(program)};
    });
}
