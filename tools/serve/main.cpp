// SPDX-License-Identifier: Apache-2.0
// sdtcard-serve: `sdtcard serve` in an executable of its own, the one that loads the HTTP
// library. sdtcard starts it in its place with the whole command line it was given
// ([OPTIONS] serve [OPTIONS]), parsed here as sdtcard parses every other command.
#include "commands.h"
#include "messages.h"
#include "program.h"

int main(int argc, char** argv)
{
    sdtcard::setUpMessages(ZZ_LOCALE_FROM_PROGRAM);
    return sdtcard::runProgram(argc, argv, {{"serve", sdtcard::addServeCommand}});
}
