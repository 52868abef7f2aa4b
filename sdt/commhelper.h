// SPDX-License-Identifier: Apache-2.0
// Reader handles, the export guard, and the one command-and-reply exchange.
#pragma once

#include "sdt/channel.h"
#include "sdt/sdtDataStruct.h"
#include "support/c_boundary.h"
#include "zuzarizez.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

constexpr uint32_t SDT_HANDLE_MAGIC = 0xabcd1234u;
constexpr uint32_t SDT_CHANNEL_USB = 0;
constexpr uint32_t SDT_CHANNEL_SERIAL = 1;

// magic, channel and closing are atomic because the guard's pre-check reads them without
// the lock while a close on another thread writes them.
struct SDTDeviceHandle {
    std::atomic<uint32_t> magic;
    std::atomic<Channel*> channel;
    uint32_t channelKind; // SDT_CHANNEL_SERIAL or SDT_CHANNEL_USB
    pthread_mutex_t mutex;
    // A close has been asked for: no command starts any more, so the close gets the lock
    // as soon as the command under way lets go of it.
    std::atomic<bool> closing;
};

// Exchange results (see include/zuzarizez.h for the ones callers see).
constexpr int SDT_EXCHANGE_OK = 0;
constexpr int SDT_EXCHANGE_IMP_OK = 1;

// A new handle that owns channel (of kind SDT_CHANNEL_SERIAL or SDT_CHANNEL_USB); null when
// out of memory, the channel then closed and deleted. The open uses it, and so do tests and
// fuzzers that put a channel of their own under a handle.
void* SDT_AdoptChannel(Channel* channel, uint32_t kind) noexcept;

// The checks before the lock: the record behind handle when it is one of the library's
// reader handles, open, with a channel and no close asked for; else null. Nothing is read
// through a pointer that is not one of the records.
SDTDeviceHandle* SDT_UsableHandle(void* handle) noexcept;

// The export SDT_CloseDevice: asks for the close, so that no further command starts, waits
// for the command under way and closes. ZZ_ERR_HANDLE when the handle is not usable or
// another close has been asked for first.
int SDT_CloseGuarded(void* handle) noexcept;

class CCommHelper {
public:
    static void* SDT_OpenDevice(_XUSBDevice* device, const char* port, int baud);
    static int SDT_CloseDevice(void* handle);
    static int SDT_SendCommand(void* handle, _SDTSendData* send, _SDTRecvData* recv, int reserved);
    static int SDT_SendCommand_imp(void* handle, _SDTSendData* send, _SDTRecvData* recv);
    static bool SDT_RecvBuffer(void* handle, unsigned char* buf, int size);

    // SDT commands (sdt/commands_*.cpp). Each runs with the handle's mutex held, passes
    // `reserved` to SDT_SendCommand, returns the codes listed in include/zuzarizez.h and
    // writes its outputs on success only; output sizes as documented there and below.
    static int SDT_ResetSAM(void* handle, int reserved);
    static int SDT_GetSAMStatus(void* handle, int reserved);
    static int SDT_GetSAMID(void* handle, unsigned char* out, int reserved);
    static int SDT_GetSAMCert(void* handle, unsigned char* out, unsigned int* outLen, int reserved);
    static int SDT_SetMaxRFByte(void* handle, unsigned char value, int reserved);
    static int SDT_SetLowPower(void* handle, int reserved);
    static int SDT_GetSAMIDToStr(void* handle, char* text, int reserved);

    // out: SDT_SEARCH_AREA_SIZE bytes.
    static int SDT_StartFindIDCard(void* handle, unsigned char* out, int reserved);
    static int SDT_SelectIDCard(void* handle, unsigned char* out, int reserved);
    // Raw reads: the reply's data as it came; out holds SDT_BASEMSG_AREA_SIZE bytes
    // (SDT_BASEFPMSG_AREA_SIZE for the fingerprint read, SDT_BLOCK_AREA_SIZE for the
    // new-app and card-management blocks).
    static int SDT_ReadBaseMsgBuffer(void* handle, unsigned char* out, int* outLen, int reserved);
    static int SDT_ReadNewAppMsg(void* handle, unsigned char* out, unsigned int* outLen, int reserved);
    static int SDT_ReadCardManage(void* handle, unsigned char* out, int reserved);
    static int SDT_ReadBaseFPMsgBuffer(void* handle, unsigned char* out, int* outLen, int reserved);
    // Split reads: blocks of ZZ_BLOCK_MAX_SIZE bytes at most.
    static int SDT_ReadBaseMsg(void* handle, unsigned char* text, unsigned int* textLen, unsigned char* photo,
                               unsigned int* photoLen, int reserved);
    static int SDT_ReadBaseFPMsg(void* handle, unsigned char* text, unsigned int* textLen, unsigned char* photo,
                                 unsigned int* photoLen, unsigned char* fingerprint, unsigned int* fingerprintLen,
                                 int reserved);
    // File reads: each block of non-zero length to its file ("wb+"); SDT_ERR_FILE when one
    // cannot be opened (files written before it stay, later ones are not written).
    static int SDT_ReadBaseMsgToFile(void* handle, char* textPath, unsigned int* textLen, char* photoPath,
                                     unsigned int* photoLen, int reserved);
    static int SDT_ReadBaseFPMsgToFile(void* handle, char* textPath, unsigned int* textLen, char* photoPath,
                                       unsigned int* photoLen, char* fingerprintPath, unsigned int* fingerprintLen,
                                       int reserved);

    static int SDT_ReadChkCode(void* handle, unsigned char* request, char* field1, unsigned char* field2,
                               unsigned char* field3, unsigned char* field4, unsigned char* field5, int reserved);
    static int SDT_ReadChkCodePF(void* handle, unsigned char* request, char* field1, unsigned char* field2,
                                 unsigned char* field3, unsigned char* field4, unsigned char* field5,
                                 unsigned char* field6, unsigned char* blockA, unsigned int* blockALen,
                                 unsigned char* blockB, unsigned int* blockBLen, int reserved);
    static int SDT_CheckGender(void* handle, unsigned char* request, unsigned char item, unsigned char* value,
                               char* field1, unsigned char* field2, unsigned char* field3, unsigned char* field4,
                               int reserved);
    static int SDT_CheckBirthdate(void* handle, unsigned char* request, unsigned char item, unsigned char* value,
                                  char* field1, unsigned char* field2, unsigned char* field3, unsigned char* field4,
                                  int reserved);
};

// Output areas of the internal commands, and the file reads' own result.
constexpr int SDT_SEARCH_AREA_SIZE = 16;
constexpr int SDT_BASEMSG_AREA_SIZE = 2048;
constexpr int SDT_BASEFPMSG_AREA_SIZE = 4096;
constexpr int SDT_BLOCK_AREA_SIZE = 2048;
constexpr int SDT_ERR_FILE = 1;

// A search answered with plain success names no card: the reader broke the search's protocol,
// which callers see as a malformed reply.
inline int SDT_SearchResult(int found)
{
    return found == ZZ_SW_SUCCESS ? ZZ_ERR_REPLY_LAYOUT : found;
}

// The guard every export runs: validate, lock, re-check, call, unlock. `op` gets the
// checked handle and runs with its mutex held; an exception from it gives ZZ_ERR_INTERNAL
// and the mutex is released all the same. A call that waited for the lock while the handle
// was closed, or while a close was asked for, is refused.
template <typename Op>
int SDT_Guarded(void* handle, Op&& op) noexcept
{
    SDTDeviceHandle* h = SDT_UsableHandle(handle);
    if (h == nullptr)
        return ZZ_ERR_HANDLE;
    pthread_mutex_lock(&h->mutex);
    if (h->magic != SDT_HANDLE_MAGIC || h->closing) {
        pthread_mutex_unlock(&h->mutex);
        return ZZ_ERR_HANDLE;
    }
    const int result = ZZ_NoThrow(ZZ_ERR_INTERNAL, [&] { return op(h); });
    pthread_mutex_unlock(&h->mutex);
    return result;
}
