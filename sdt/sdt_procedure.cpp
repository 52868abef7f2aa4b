// SPDX-License-Identifier: Apache-2.0
#include "sdt/sdt_procedure.h"

#include "sdt/commhelper.h"
#include "support/logprintf.h"
#include "zuzarizez.h"

#include <cstring>

namespace {
const char* const kTag = "ZUZARIZEZ";
}

// Each failure returns before the next step, so copyOut sees only data whose checksum held and
// whose status is the command's success.
int SDT_RunCommand(void* handle, const SdtCommand& command, int reserved, const SdtCopyOut& copyOut)
{
    _SDTSendData send;
    _SDTRecvData recv;
    send.cmd = command.cmd;
    send.para = command.para;
    if (command.data != nullptr && command.dataLen > 0) {
        // A copy, because send frees its data when it goes out of scope while command.data stays
        // the caller's.
        send.data = new unsigned char[command.dataLen];
        std::memcpy(send.data, command.data, size_t(command.dataLen));
        send.dataLen = command.dataLen;
    }

    int result = CCommHelper::SDT_SendCommand(handle, &send, &recv, reserved);
    if (result != SDT_EXCHANGE_OK) {
        XLogPrintf(6, kTag, "[%d]: command %02X %02X: exchange failed, %d\n", __LINE__, command.cmd, command.para,
                   result);
        return result;
    }
    if (!recv.VerifyCheckSum()) {
        XLogPrintf(6, kTag, "[%d]: command %02X %02X: reply checksum wrong\n", __LINE__, command.cmd, command.para);
        return ZZ_ERR_CHECKSUM;
    }
    // The third status byte alone is the answer; sw1 and sw2 count only in the checksum.
    result = recv.sw3;
    // Any other status is returned as it is, with the caller's outputs untouched.
    if (result == command.success && copyOut) {
        const bool hasData = recv.data != nullptr && recv.dataLen > 0;
        if (!copyOut(hasData ? recv.data : nullptr, hasData ? recv.dataLen : 0)) {
            XLogPrintf(6, kTag, "[%d]: command %02X %02X: %d reply bytes do not fit the command's layout\n", __LINE__,
                       command.cmd, command.para, hasData ? recv.dataLen : 0);
            return ZZ_ERR_REPLY_LAYOUT;
        }
    }
    XLogPrintf(3, kTag, "[%d]: command %02X %02X: status 0x%02X\n", __LINE__, command.cmd, command.para, result);
    return result;
}

bool SDT_CopyAll(const unsigned char* data, int len, unsigned char* out, int capacity)
{
    // All or nothing: 5 bytes for a capacity of 4 are refused, not cut short.
    if (len > capacity)
        return false;
    // With no data the pointer may be null, which memcpy must not be given.
    if (len > 0)
        std::memcpy(out, data, size_t(len));
    return true;
}
