// SPDX-License-Identifier: Apache-2.0
// The SDT command procedure, written once: every command is its CMD, PARA, data, success
// status and what it copies out of a successful reply.
#pragma once

#include <functional>

struct SdtCommand {
    unsigned char cmd;
    unsigned char para;
    const unsigned char* data = nullptr; // sent as the frame's data when dataLen > 0
    int dataLen = 0;
    int success = 0x90; // the status on which the command copies out
};

// Takes the reply's data bytes (len 0 when there are none) on the success status. Returns
// true once the outputs are written, or false, with nothing written, when the data do not
// fit the command's layout.
using SdtCopyOut = std::function<bool(const unsigned char* data, int len)>;

// Builds the frame, exchanges it, checks the reply and returns the exchange's failure code,
// ZZ_ERR_CHECKSUM, the reply's status byte (0..255), or ZZ_ERR_REPLY_LAYOUT when copyOut
// refuses the data. copyOut may be empty for commands whose status is the whole answer.
int SDT_RunCommand(void* handle, const SdtCommand& command, int reserved, const SdtCopyOut& copyOut = nullptr);

// Copies all of the data to `out` when they fit `capacity` bytes.
bool SDT_CopyAll(const unsigned char* data, int len, unsigned char* out, int capacity);

inline unsigned SDT_BigEndian16(const unsigned char* p)
{
    return unsigned(p[0]) << 8 | p[1];
}
