// SPDX-License-Identifier: Apache-2.0
#include "sdt/sdtDataStruct.h"

#include <cstring>

// Builds command frames and takes reply frames apart. For a command, the caller sets cmd, para and
// any data, sizes the buffer with GetPacketLen, and Packet works out the length and checksum and
// writes the frame. A reply is measured from its first seven bytes by PrePacketLen, split by
// UnPacket once it is whole, and then judged by VerifyCheckSum. Each record owns its data and
// frees it with delete[], so it must come from new[].
_SDTSendData::_SDTSendData() : dataLen(0), data(nullptr)
{
    std::memcpy(head, SDT_PREAMBLE, sizeof head);
}

_SDTSendData::~_SDTSendData()
{
    delete[] data;
    data = nullptr;
    dataLen = 0;
}

int _SDTSendData::GetPacketLen()
{
    return (data != nullptr && dataLen > 0) ? 10 + dataLen : 10;
}

void _SDTSendData::Packet(unsigned char* out)
{
    const bool hasData = data != nullptr && dataLen > 0;
    const int n = hasData ? dataLen : 0;
    // The length counts cmd, para and the checksum besides the data: 4 data bytes give 7, in a
    // frame of 14.
    const unsigned len = 3u + unsigned(n);
    lenHigh = (unsigned char)(len >> 8);
    lenLow = (unsigned char)len;
    checkSum = 0;
    checkSum ^= lenHigh;
    checkSum ^= lenLow;
    checkSum ^= cmd;
    checkSum ^= para;
    for (int i = 0; i < n; ++i)
        checkSum ^= data[i];

    std::memcpy(out, head, 5);
    out[5] = lenHigh;
    out[6] = lenLow;
    out[7] = cmd;
    out[8] = para;
    if (n > 0)
        std::memcpy(out + 9, data, size_t(n));
    out[9 + n] = checkSum;
}

_SDTRecvData::_SDTRecvData() : dataLen(0), data(nullptr) {}

_SDTRecvData::~_SDTRecvData()
{
    delete[] data;
    data = nullptr;
    dataLen = 0;
}

int _SDTRecvData::PrePacketLen(const unsigned char* buf)
{
    if (std::memcmp(buf, SDT_PREAMBLE, 5) != 0)
        return -1;
    // The declared length leaves out the seven bytes up to its own end: 00 04 means a frame of 11
    // bytes.
    return buf[5] * 256 + buf[6] + 7;
}

bool _SDTRecvData::UnPacket(unsigned char* buf)
{
    if (std::memcmp(buf, SDT_PREAMBLE, 5) != 0)
        return false;
    lenHigh = buf[5];
    lenLow = buf[6];
    const int len = lenHigh * 256 + lenLow;
    sw1 = buf[7];
    sw2 = buf[8];
    sw3 = buf[9];
    // Three status bytes and the checksum are counted in the length but are not data.
    dataLen = len - 4;
    int checksumAt = 10;
    if (dataLen > 0) {
        delete[] data;
        data = new unsigned char[size_t(dataLen)];
        std::memcpy(data, buf + 10, size_t(dataLen));
        checksumAt = 10 + dataLen;
    }
    checkSum = buf[checksumAt];
    return true;
}

bool _SDTRecvData::VerifyCheckSum()
{
    // Covers the length bytes through the last data byte, without the preamble, just as Packet
    // does.
    unsigned char x = 0;
    x ^= lenHigh;
    x ^= lenLow;
    x ^= sw1;
    x ^= sw2;
    x ^= sw3;
    if (data != nullptr && dataLen > 0) {
        for (int i = 0; i < dataLen; ++i)
            x ^= data[i];
    }
    return x == checkSum;
}

int _SDTRecvData::GetPacketLen()
{
    return (data != nullptr && dataLen > 0) ? 11 + dataLen : 11;
}

int _SDTRecvData::GetPacketDataLen()
{
    return dataLen;
}

unsigned char* _SDTRecvData::GetPacketDataAddr()
{
    return data;
}
