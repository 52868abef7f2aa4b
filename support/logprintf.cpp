// SPDX-License-Identifier: Apache-2.0
// The library's log facility: level filter, console or file, hex dumps, size guard.
#include "support/logprintf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<int> g_nLogLevel{7};
std::atomic<int> g_nLogType{1};
char g_LogFileName[512] = "";
const char ArrayStrLogLevel[8][10] = {"", "", "VERBOSE", "DEBUG", "INFO", "WARN", "ERROR", "ASSERT"};

namespace {

constexpr int kTypeConsole = 1;
constexpr int kTypeFile = 2;
constexpr int kDumpMaxLevel = 3;
constexpr long long kTrimAbove = 52428800; // 50 MiB
constexpr long kTrimDrop = 5242880;        // 5 MiB
constexpr const char* kNullTag = "xusbdeviceapi";

// One message or dump at a time, so lines from concurrent threads never interleave and
// two threads never trim the file at once.
std::mutex g_logMutex;

const char* levelName(int level)
{
    return level >= 0 && level < 8 ? ArrayStrLogLevel[level] : "";
}

// A 32-bit time_t (armhf unless built with _TIME_BITS=64) would stamp lines wrongly from 2038.
static_assert(sizeof(time_t) >= 8, "the log's timestamps need a 64-bit time_t");

void writeMessage(FILE* out, int level, const char* tag, const char* format, va_list args)
{
    char stamp[20] = "";
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) != nullptr)
        strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    fprintf(out, "[%s][%s][%s]", stamp, levelName(level), tag != nullptr ? tag : kNullTag);
    vfprintf(out, format, args);
}

// One dump line: offset, 16 byte groups (blank past the end), two spaces, printable bytes.
void formatDumpLine(char (&line)[512], const unsigned char* data, int length, int offset)
{
    int pos = snprintf(line, sizeof line, "%06x: ", static_cast<unsigned>(offset));
    for (int i = 0; i < 16; ++i) {
        if (offset + i < length)
            pos += snprintf(line + pos, sizeof line - pos, "%02x ", data[offset + i]);
        else
            pos += snprintf(line + pos, sizeof line - pos, "   ");
    }
    pos += snprintf(line + pos, sizeof line - pos, "  ");
    for (int i = 0; i < 16 && offset + i < length; ++i) {
        const unsigned char c = data[offset + i];
        line[pos++] = c >= 0x21 && c <= 0x7E ? static_cast<char>(c) : '.';
    }
    line[pos] = '\0';
}

// Copies src from the trim offset to its end into dst; false on any read or write error.
bool copyTail(FILE* src, FILE* dst)
{
    if (fseek(src, kTrimDrop, SEEK_SET) != 0)
        return false;
    char block[16384];
    size_t n;
    while ((n = fread(block, 1, sizeof block, src)) > 0) {
        if (fwrite(block, 1, n, dst) != n)
            return false;
    }
    return ferror(src) == 0;
}

} // namespace

void XSetLogLevel(int level)
{
    g_nLogLevel = level;
}

void XConfigLog(int level, int type, char* fileName)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_nLogLevel = level;
    g_nLogType = type;
    if (fileName == nullptr || fileName[0] == '\0')
        return;
    // A name that does not fit is refused whole: a cut path would log to another file.
    const size_t len = strnlen(fileName, sizeof g_LogFileName);
    if (len == sizeof g_LogFileName)
        return;
    memcpy(g_LogFileName, fileName, len + 1);
}

void XGetLogConfig(int* level, int* type, char* fileName)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    *level = g_nLogLevel;
    *type = g_nLogType;
    if (g_LogFileName[0] != '\0')
        strcpy(fileName, g_LogFileName);
}

void XLogPrintf(int level, const char* tag, const char* format, ...)
{
    if (level < g_nLogLevel)
        return;
    std::lock_guard<std::mutex> lock(g_logMutex);
    va_list args;
    va_start(args, format);
    if (g_nLogType == kTypeConsole) {
        writeMessage(stdout, level, tag, format, args);
        fflush(stdout);
    } else if (g_nLogType == kTypeFile && g_LogFileName[0] != '\0') {
        if (FILE* f = fopen(g_LogFileName, "a+")) {
            writeMessage(f, level, tag, format, args);
            fclose(f);
            controlSizeFile(g_LogFileName);
        }
    }
    va_end(args);
}

void XDump(const char* title, const char* data, int length)
{
    if (g_nLogLevel > kDumpMaxLevel)
        return;
    std::lock_guard<std::mutex> lock(g_logMutex);
    FILE* out = nullptr;
    if (g_nLogType == kTypeConsole)
        out = stdout;
    else if (g_nLogType == kTypeFile && g_LogFileName[0] != '\0')
        out = fopen(g_LogFileName, "a+b");
    if (out == nullptr)
        return;

    if (title != nullptr)
        fprintf(out, "%s:%d\n", title, length);
    char line[512];
    for (int offset = 0; offset < length; offset += 16) {
        formatDumpLine(line, reinterpret_cast<const unsigned char*>(data), length, offset);
        fprintf(out, "%s\n", line);
    }
    if (out == stdout)
        fflush(stdout);
    else
        fclose(out);
}

void controlSizeFile(char* path)
{
    struct stat st {};
    if (stat(path, &st) != 0 || st.st_size <= kTrimAbove)
        return;

    FILE* src = fopen(path, "rb");
    if (src == nullptr) {
        puts("fp_r fopen error");
        fflush(stdout);
        return;
    }
    // The trimmed copy is created exclusively next to the log: a fixed name in the
    // working directory could be a planted symlink, and rename cannot cross filesystems.
    const char* slash = strrchr(path, '/');
    std::string tmpName = slash != nullptr ? std::string(path, slash + 1 - path) : std::string();
    tmpName += "vylog.txt.XXXXXX";
    const int fd = mkstemp(&tmpName[0]);
    FILE* dst = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (dst == nullptr) {
        if (fd >= 0) {
            close(fd);
            unlink(tmpName.c_str());
        }
        puts("fp_w fopen error");
        fflush(stdout);
        fclose(src);
        return;
    }
    // mkstemp makes the file private; the trimmed log keeps the mode the log had.
    fchmod(fd, st.st_mode & 07777);

    const bool copied = copyTail(src, dst);
    fclose(src);
    const bool closed = fclose(dst) == 0;
    if (!copied || !closed || rename(tmpName.c_str(), path) != 0)
        unlink(tmpName.c_str());
}
