// The library's log facility: level filter, console or file, hex dumps, size guard.
#pragma once

#include <cstddef>

extern int g_nLogLevel;
extern int g_nLogType;
extern char g_LogFileName[512];
extern const char ArrayStrLogLevel[8][10];

// Levels 2 VERBOSE .. 7 ASSERT are named by ArrayStrLogLevel; a message at a level
// outside 0..7 is printed with an empty name. A message is written when its level is
// >= g_nLogLevel; dumps only when g_nLogLevel < 4. Messages and dumps from concurrent
// threads are serialised, one whole message or dump at a time; the settings themselves
// are plain values.
// Every module logs as XLogPrintf(level, TAG, "[%d]: ...\n", __LINE__, ...).
void XLogPrintf(int level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void XDump(const char* title, const char* data, int length);
void XSetLogLevel(int level);
// A null or empty fileName, or one of 512 characters or more, keeps the previous name.
void XConfigLog(int level, int type, char* fileName);
// fileName (512 bytes) is written only when a name is set.
void XGetLogConfig(int* level, int* type, char* fileName);
// Past 52,428,800 bytes the file loses its first 5,242,880 bytes, copied through a
// mkstemp file "vylog.txt.XXXXXX" in its own directory; on failure it stays as it was.
void controlSizeFile(char* path);
