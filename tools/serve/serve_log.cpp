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
    // Paths, origins and the HTTP library's words come from clients: a line break or an
    // escape sequence of theirs must not make lines of its own.
    std::string text;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || byte == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    std::fprintf(file, "sdtcard serve: %s\n", text.c_str());
    std::fflush(file);
}

void serveLogTo(std::FILE* file)
{
    g_serveLog = file;
}

} // namespace sdtcard
