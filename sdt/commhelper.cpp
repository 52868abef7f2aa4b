#include "sdt/commhelper.h"

#include "sdt/frame_receiver.h"
#include "sdt/serial_channel.h"
#include "sdt/usb_channel.h"

#include <cerrno>
#include <deque>
#include <mutex>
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
constexpr FrameShape kSdtFrame{SDT_PREAMBLE[0], kHeaderBytes, sdtFrameLength};

// Handle records are never freed: a stale handle points at a record that says "closed"
// until the record is reused. A closed record waits in this queue and is reused only once
// SDT_RETIRED_KEPT newer ones have been closed after it, so the window in which a stale
// handle could meet a new reader is that many closes wide, and the records in memory never
// exceed SDT_RETIRED_KEPT plus the most handles open at once.
class RetiredRecords {
public:
    void retire(SDTDeviceHandle* h)
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue_.push_back(h);
    }
    // The oldest record with enough newer ones behind it, else a new one; null when out of
    // memory. Allocating under the lock keeps the bound exact.
    SDTDeviceHandle* take()
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (queue_.size() > SDT_RETIRED_KEPT) {
            SDTDeviceHandle* h = queue_.front(); // its mutex was initialised once and is free
            queue_.pop_front();
            return h;
        }
        auto* h = new (std::nothrow) SDTDeviceHandle{};
        if (h != nullptr)
            pthread_mutex_init(&h->mutex, nullptr);
        return h;
    }

private:
    std::mutex lock_;
    std::deque<SDTDeviceHandle*> queue_;
};

// Reachable for the process's life (never destroyed), so no exit-time order matters.
RetiredRecords& retired()
{
    static auto* records = new RetiredRecords;
    return *records;
}

void* newHandle(Channel* channel, uint32_t kind)
{
    SDTDeviceHandle* h = retired().take();
    if (h == nullptr) {
        channel->close();
        delete channel;
        return nullptr;
    }
    h->channelKind = kind;
    h->channel = channel;
    h->magic = SDT_HANDLE_MAGIC; // last: the guard's pre-check reads it first
    return h;
}
} // namespace

void* CCommHelper::SDT_OpenDevice(_XUSBDevice* device, const char* port, int baud)
{
    if (device != nullptr) {
        UsbChannel* usb = UsbChannel::open(device);
        return usb != nullptr ? newHandle(usb, SDT_CHANNEL_USB) : nullptr;
    }
    if (port == nullptr)
        return nullptr;
    auto* channel = new (std::nothrow) SerialChannel(port, baud);
    if (channel == nullptr)
        return nullptr;
    if (!channel->isOpen()) {
        const int error = channel->port().openError();
        delete channel;
        errno = error; // why, for the caller: the cleanup must not overwrite it
        return nullptr;
    }
    return newHandle(channel, SDT_CHANNEL_SERIAL);
}

int CCommHelper::SDT_CloseDevice(void* handle)
{
    auto* h = static_cast<SDTDeviceHandle*>(handle);
    Channel* channel = h->channel;
    int result = channel->close();
    delete channel;
    h->channel = nullptr;
    h->magic = 0;
    retired().retire(h);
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
