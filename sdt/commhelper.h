// Reader handles, the export guard, and the one command-and-reply exchange.
#pragma once

#include "sdt/channel.h"
#include "sdt/sdtDataStruct.h"
#include "zuzarizez.h"

#include <cstdint>
#include <pthread.h>

constexpr uint32_t SDT_HANDLE_MAGIC = 0xabcd1234u;
constexpr uint32_t SDT_CHANNEL_USB = 0;
constexpr uint32_t SDT_CHANNEL_SERIAL = 1;

struct SDTDeviceHandle {
    uint32_t magic;
    Channel* channel;
    uint32_t channelKind; // SDT_CHANNEL_SERIAL or SDT_CHANNEL_USB
    pthread_mutex_t mutex;
};

// Exchange results (see include/zuzarizez.h for the ones callers see).
constexpr int SDT_EXCHANGE_OK = 0;
constexpr int SDT_EXCHANGE_IMP_OK = 1;

class CCommHelper {
public:
    static void* SDT_OpenDevice(_XUSBDevice* device, const char* port, int baud);
    static int SDT_CloseDevice(void* handle);
    static int SDT_SendCommand(void* handle, _SDTSendData* send, _SDTRecvData* recv, int reserved);
    static int SDT_SendCommand_imp(void* handle, _SDTSendData* send, _SDTRecvData* recv);
    static bool SDT_RecvBuffer(void* handle, unsigned char* buf, int size);
};

// The guard every export runs: validate, lock, re-check, call, unlock. `op` gets the
// checked handle and runs with its mutex held.
template <typename Op>
int SDT_Guarded(void* handle, Op&& op)
{
    auto* h = static_cast<SDTDeviceHandle*>(handle);
    if (h == nullptr || h->magic != SDT_HANDLE_MAGIC || h->channel == nullptr)
        return ZZ_ERR_HANDLE;
    pthread_mutex_lock(&h->mutex);
    if (h->magic != SDT_HANDLE_MAGIC) {
        pthread_mutex_unlock(&h->mutex);
        return ZZ_ERR_HANDLE;
    }
    int result = op(h);
    pthread_mutex_unlock(&h->mutex);
    return result;
}
