#include "exit_codes.h"

#include <cstdio>

namespace sdtcard {

int fail(ExitCode code, const std::string& message)
{
    std::fprintf(stderr, "sdtcard: %s\n", message.c_str());
    return code;
}

} // namespace sdtcard
