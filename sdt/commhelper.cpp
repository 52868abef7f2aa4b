// SPDX-License-Identifier: Apache-2.0
#include "sdt/commhelper.h"

#include "sdt/serial_channel.h"
#include "sdt/usb_channel.h"
#include "support/handle_records.h"
#include "support/pd_linux.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {
constexpr int kSendBufferSize = 256;
constexpr uint32_t kSilenceLimitMs = 1000;
constexpr int kHeaderBytes = 7;
// The header, SW1 to SW3 and the checksum: a reply declaring fewer bytes has no status.
constexpr int kShortestReply = kHeaderBytes + 4;
constexpr int kExpectedBeforeHeader = 512;

HandleRecords<SDTDeviceHandle>& records()
{
    return handleRecords<SDTDeviceHandle>();
}
} // namespace

void* SDT_AdoptChannel(Channel* channel, uint32_t kind) noexcept
{
    SDTDeviceHandle* h = records().take();
    if (h == nullptr) {
        channel->close();
        delete channel;
        return nullptr;
    }
    h->channelKind = kind;
    h->channel = channel;
    h->closing = false;
    h->magic = SDT_HANDLE_MAGIC; // last: the guard's pre-check reads it first
    return h;
}

SDTDeviceHandle* SDT_UsableHandle(void* handle) noexcept
{
    SDTDeviceHandle* h = records().find(handle);
    if (h == nullptr || h->magic != SDT_HANDLE_MAGIC || h->channel == nullptr || h->closing)
        return nullptr;
    return h;
}

int SDT_CloseGuarded(void* handle) noexcept
{
    SDTDeviceHandle* h = SDT_UsableHandle(handle);
    if (h == nullptr || h->closing.exchange(true))
        return ZZ_ERR_HANDLE;
    pthread_mutex_lock(&h->mutex); // commands waiting for it now give up, none starts anew
    int result = ZZ_ERR_HANDLE;
    if (h->magic == SDT_HANDLE_MAGIC) {
        result = ZZ_NoThrow(ZZ_ERR_INTERNAL, [&] { return CCommHelper::SDT_CloseDevice(h); });
        if (h->magic == SDT_HANDLE_MAGIC)
            h->closing = false; // the close failed inside: the handle stays usable
    }
    pthread_mutex_unlock(&h->mutex);
    return result;
}

void* CCommHelper::SDT_OpenDevice(_XUSBDevice* device, const char* port, int baud)
{
    if (device != nullptr) {
        UsbChannel* usb = UsbChannel::open(device);
        return usb != nullptr ? SDT_AdoptChannel(usb, SDT_CHANNEL_USB) : nullptr;
    }
    if (port == nullptr || *port == '\0' || baud <= 0) {
        errno = EINVAL; // no port to open, or no rate to set it to
        return nullptr;
    }
    auto* channel = new (std::nothrow) SerialChannel(port, baud);
    if (channel == nullptr)
        return nullptr;
    if (!channel->isOpen()) {
        const int error = channel->port().openError();
        delete channel;
        errno = error; // why, for the caller: the cleanup must not overwrite it
        return nullptr;
    }
    return SDT_AdoptChannel(channel, SDT_CHANNEL_SERIAL);
}

int CCommHelper::SDT_CloseDevice(void* handle)
{
    auto* h = static_cast<SDTDeviceHandle*>(handle);
    Channel* channel = h->channel;
    int result = channel->close();
    delete channel;
    h->channel = nullptr;
    h->magic = 0;
    records().retire(h);
    return result;
}

int CCommHelper::SDT_SendCommand(void* handle, _SDTSendData* send, _SDTRecvData* recv, int /*reserved*/)
{
    int r = SDT_SendCommand_imp(handle, send, recv);
    return r == SDT_EXCHANGE_IMP_OK ? SDT_EXCHANGE_OK : r;
}

int CCommHelper::SDT_SendCommand_imp(void* handle, _SDTSendData* send, _SDTRecvData* recv)
{
    auto* h = static_cast<SDTDeviceHandle*>(handle);
    unsigned char sendBuf[kSendBufferSize] = {0};
    unsigned char recvBuf[ZZ_RECV_BUFFER_SIZE] = {0};

    const int total = send->GetPacketLen();
    if (total > kSendBufferSize)
        return ZZ_EXCHANGE_NOT_SENT;
    send->Packet(sendBuf);

    int written = h->channel.load()->writeFrame(sendBuf, total);
    if (written < 1)
        return ZZ_EXCHANGE_NOT_SENT;
    if (!SDT_RecvBuffer(handle, recvBuf, ZZ_RECV_BUFFER_SIZE))
        return ZZ_EXCHANGE_NO_REPLY;
    if (_SDTRecvData::PrePacketLen(recvBuf) < kShortestReply || !recv->UnPacket(recvBuf))
        return ZZ_EXCHANGE_BAD_REPLY;
    return SDT_EXCHANGE_IMP_OK;
}

bool CCommHelper::SDT_RecvBuffer(void* handle, unsigned char* buf, int size)
{
    Channel* channel = static_cast<SDTDeviceHandle*>(handle)->channel;
    unsigned char chunk[Channel::kChunkSize];
    int expected = kExpectedBeforeHeader;
    int got = 0;
    int frameLen = 0;
    uint32_t start = GetTickCount();

    while (GetTickCount() - start < kSilenceLimitMs) {
        const int n = channel->readSome(chunk, expected - got);
        if (n == Channel::kLineLost)
            return false; // hung up or failed: no reply can come any more
        if (n <= 0)
            continue;           // the channel itself waited for data
        start = GetTickCount(); // a silence limit: restarts whenever bytes arrive
        if (n > size - got)
            return false; // more than the receive area holds: never store past it
        std::memcpy(buf + got, chunk, size_t(n));
        got += n;
        if (frameLen == 0 && got >= kHeaderBytes) {
            frameLen = _SDTRecvData::PrePacketLen(buf);
            // A bad preamble (-1) or a length too short for the status: malformed, and
            // nothing more to wait for.
            expected = frameLen < kShortestReply ? got : frameLen;
            if (frameLen > size)
                return false; // declared longer than the receive area: cannot be taken whole
        }
        if (got >= expected)
            break;
        // Let the rest of the header, or of the frame, cross the line before reading again.
        channel->settle((frameLen == 0 ? kHeaderBytes : expected) - got, kSilenceLimitMs);
    }
    return got >= expected;
}
