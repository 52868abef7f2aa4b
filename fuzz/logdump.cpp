// SPDX-License-Identifier: Apache-2.0
// The log's hex dump of any buffer, any length and title, read back from the log file and
// compared line by line with the dump's format.
#include "fuzz/fuzz_input.h"
#include "support/logprintf.h"

#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The log file: a file in memory, named through /proc so that the log opens it by name.
int g_logFd = -1;

std::string expectedDump(const std::string* title, const uint8_t* data, int length)
{
    std::string out;
    char piece[64];
    if (title != nullptr) {
        out += *title;
        std::snprintf(piece, sizeof piece, ":%d\n", length);
        out += piece;
    }
    for (int offset = 0; offset < length; offset += 16) {
        std::snprintf(piece, sizeof piece, "%06x: ", unsigned(offset));
        out += piece;
        for (int i = 0; i < 16; ++i) {
            if (offset + i < length)
                std::snprintf(piece, sizeof piece, "%02x ", data[offset + i]);
            else
                std::snprintf(piece, sizeof piece, "   ");
            out += piece;
        }
        out += "  ";
        for (int i = 0; i < 16 && offset + i < length; ++i) {
            const uint8_t c = data[offset + i];
            out += c >= 0x21 && c <= 0x7E ? char(c) : '.';
        }
        out += '\n';
    }
    return out;
}

std::string logContents()
{
    std::string out;
    char block[4096];
    ssize_t n;
    lseek(g_logFd, 0, SEEK_SET);
    while ((n = read(g_logFd, block, sizeof block)) > 0)
        out.append(block, size_t(n));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logFd = memfd_create("fuzz-log", 0);
    if (g_logFd < 0)
        return 0;
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", g_logFd);
    XConfigLog(3, 2, name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FUZZ_CHECK(g_logFd >= 0, "no log file");
    FuzzInput in(data, size);
    const uint8_t flags = in.byte();
    const size_t titleLen = in.byte() % 40;
    std::string title;
    for (size_t i = 0; i < titleLen && in.restSize() > 0; ++i)
        title += char(in.byte() | 1); // never a 0 inside the title
    // Sometimes a negative length, as a failed transfer's count is dumped.
    const int length = flags & 2 ? -int(in.byte()) : int(in.restSize());
    const std::string* t = flags & 1 ? &title : nullptr;

    if (ftruncate(g_logFd, 0) != 0)
        return 0;
    XDump(t != nullptr ? t->c_str() : nullptr, reinterpret_cast<const char*>(in.rest()), length);
    const std::string got = logContents();
    const std::string expected = expectedDump(t, in.rest(), length);
    FUZZ_CHECK(got == expected, "dump of %d bytes differs:\n%s\nexpected:\n%s", length, got.c_str(), expected.c_str());
    return 0;
}
