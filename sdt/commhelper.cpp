// SPDX-License-Identifier: Apache-2.0
#include "sdt/commhelper.h"

#include "sdt/frame_receiver.h"
#include "sdt/serial_channel.h"
#include "sdt/usb_channel.h"
#include "support/handle_records.h"
#include "support/pd_linux.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {
constexpr int kSendBufferSize = 256;
constexpr int kHeaderBytes = 7;
// The header, SW1 to SW3 and the checksum: a reply declaring fewer bytes has no status.
constexpr int kShortestReply = kHeaderBytes + 4;

// A bad preamble, or a length too short for the status: no reply frame.
int sdtFrameLength(const unsigned char* header)
{
    const int len = _SDTRecvData::PrePacketLen(header);
    return len < kShortestReply ? FrameShape::kNotAFrame : len;
}
constexpr FrameShape kSdtFrame{SDT_PREAMBLE[0], kHeaderBytes, kShortestReply, sdtFrameLength};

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
    const Received r = receiveFrame(*static_cast<SDTDeviceHandle*>(handle)->channel.load(), kSdtFrame, buf, size);
    // A malformed reply is in: the exchange refuses it as such.
    return r.receipt == Receipt::Whole || r.receipt == Receipt::Malformed;
}
