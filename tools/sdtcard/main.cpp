// SPDX-License-Identifier: Apache-2.0
// sdtcard: identity card readers from the command line. A client of the public header only
// (and of the reader emulator for `sdtcard emulate`).
#include "commands.h"
#include "messages.h"
#include "program.h"

int main(int argc, char** argv)
{
    using namespace sdtcard;
    setUpMessages(ZZ_LOCALE_FROM_PROGRAM);
    return runProgram(argc, argv,
                      {{"list", addListCommand},
                       {"sam", addSamCommand},
                       {"read", addReadCommand},
                       {"watch", addWatchCommand},
                       {"icc", addIccCommand},
                       {"voice", addVoiceCommand},
#ifdef ZZ_WITH_SERVE
                       {"serve", [argv](CLI::App& program) { return addServeHandOff(program, argv); }},
#endif
                       {"emulate", addEmulateCommand}});
}
