// SPDX-License-Identifier: Apache-2.0
// The library's log facility: level filter, console or file, hex dumps, size guard.
#pragma once

#include <atomic>
#include <cstddef>

// Signed 32-bit values, atomic so that a thread may change them while others log.
extern std::atomic<int> g_nLogLevel;
extern std::atomic<int> g_nLogType;
// Written and read under the log's lock only: a name half copied while another thread
// opens it would send lines to a file nobody named.
extern char g_LogFileName[512];
extern const char ArrayStrLogLevel[8][10];

// Levels 2 VERBOSE .. 7 ASSERT are named by ArrayStrLogLevel; a message at a level
// outside 0..7 is printed with an empty name. A message is written when its level is
// >= g_nLogLevel; dumps only when g_nLogLevel < 4. Messages and dumps from concurrent
// threads are serialised, one whole message or dump at a time; the settings may be
// changed while other threads log.
// Every module logs as XLogPrintf(level, TAG, "[%d]: ...\n", __LINE__, ...).
void XLogPrintf(int level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
void XDump(const char* title, const char* data, int length);
void XSetLogLevel(int level);
// A null or empty fileName, or one of 512 characters or more, keeps the previous name.
void XConfigLog(int level, int type, char* fileName);
// fileName (512 bytes) is written only when a name is set.
void XGetLogConfig(int* level, int* type, char* fileName);
// Past 52,428,800 bytes the file loses its first 5,242,880 bytes, copied through a
// mkstemp file "vylog.txt.XXXXXX" in its own directory; on failure it stays as it was.
void controlSizeFile(char* path);
