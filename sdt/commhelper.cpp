#include "sdt/commhelper.h"

#include "sdt/serial_channel.h"
#include "sdt/usb_channel.h"
#include "support/pd_linux.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {
constexpr int kSendBufferSize = 256;
constexpr uint32_t kSilenceLimitMs = 1000;
constexpr int kHeaderBytes = 7;
constexpr int kExpectedBeforeHeader = 512;

void* newHandle(Channel* channel, uint32_t kind)
{
    auto* h = new (std::nothrow) SDTDeviceHandle{};
    if (h == nullptr) {
        channel->close();
        delete channel;
        return nullptr;
    }
    h->magic = SDT_HANDLE_MAGIC;
    h->channel = channel;
    h->channelKind = kind;
    pthread_mutex_init(&h->mutex, nullptr);
    return h;
}
// Closed handles stay allocated so that a stale handle is always recognised as closed
// instead of pointing at freed memory; they are kept here, reachable, for the process's life.
void retire(SDTDeviceHandle* h)
{
    static std::mutex lock;
    static std::vector<SDTDeviceHandle*>* retired = new std::vector<SDTDeviceHandle*>;
    std::lock_guard<std::mutex> guard(lock);
    retired->push_back(h);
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
    int result = h->channel->close();
    delete h->channel;
    h->channel = nullptr;
    h->magic = 0;
    retire(h);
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

    int written = h->channel->writeFrame(sendBuf, total);
    if (written < 1)
        return ZZ_EXCHANGE_NOT_SENT;
    if (!SDT_RecvBuffer(handle, recvBuf, ZZ_RECV_BUFFER_SIZE))
        return ZZ_EXCHANGE_NO_REPLY;
    if (!recv->UnPacket(recvBuf))
        return ZZ_EXCHANGE_BAD_REPLY;
    return SDT_EXCHANGE_IMP_OK;
}

bool CCommHelper::SDT_RecvBuffer(void* handle, unsigned char* buf, int size)
{
    auto* h = static_cast<SDTDeviceHandle*>(handle);
    unsigned char chunk[Channel::kChunkSize];
    int expected = kExpectedBeforeHeader;
    int got = 0;
    int frameLen = 0;
    uint32_t start = GetTickCount();

    while (GetTickCount() - start < kSilenceLimitMs) {
        const int n = h->channel->readSome(chunk, expected - got);
        if (n == Channel::kLineLost)
            return false; // hung up or failed: no reply can come any more
        if (n <= 0)
            continue; // the channel itself waited for data
        start = GetTickCount(); // a silence limit: restarts whenever bytes arrive
        if (n > size - got)
            return false; // more than the receive area holds: never store past it
        std::memcpy(buf + got, chunk, size_t(n));
        got += n;
        if (frameLen == 0 && got >= kHeaderBytes) {
            frameLen = _SDTRecvData::PrePacketLen(buf);
            expected = frameLen;
            if (frameLen > size)
                return false; // declared longer than the receive area: cannot be taken whole
        }
        if (got >= expected)
            break;
        // Let the rest of the header, or of the frame, cross the line before reading again.
        h->channel->settle((frameLen == 0 ? kHeaderBytes : expected) - got, kSilenceLimitMs);
    }
    return got >= expected;
}
