// SPDX-License-Identifier: Apache-2.0
#include "serve_log.h"

#include <atomic>

namespace sdtcard {

namespace {

std::atomic<std::FILE*> g_serveLog{stderr};

} // namespace

void serveLog(const std::string& line)
{
    std::FILE* file = g_serveLog;
    if (file == nullptr)
        return;
    std::fprintf(file, "sdtcard serve: %s\n", line.c_str());
    std::fflush(file);
}

void serveLogTo(std::FILE* file)
{
    g_serveLog = file;
}

} // namespace sdtcard
