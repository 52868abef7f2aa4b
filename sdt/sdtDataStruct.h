// SPDX-License-Identifier: Apache-2.0
// SDT command and reply frames in memory. Pure: bytes in, records out.
#pragma once

#include <cstdint>

// Every SDT frame, command or reply, begins with these bytes.
inline constexpr unsigned char SDT_PREAMBLE[5] = {0xAA, 0xAA, 0xAA, 0x96, 0x69};

struct _SDTSendData {
    unsigned char head[5];
    unsigned char lenHigh;
    unsigned char lenLow;
    unsigned char cmd;
    unsigned char para;
    int dataLen;
    unsigned char* data;
    unsigned char checkSum;

    _SDTSendData();
    ~_SDTSendData();
    _SDTSendData(const _SDTSendData&) = delete;
    _SDTSendData& operator=(const _SDTSendData&) = delete;

    int GetPacketLen();
    void Packet(unsigned char* out);
};

struct _SDTRecvData {
    unsigned char lenHigh;
    unsigned char lenLow;
    unsigned char sw1;
    unsigned char sw2;
    unsigned char sw3;
    int dataLen;
    unsigned char* data;
    unsigned char checkSum;

    _SDTRecvData();
    ~_SDTRecvData();
    _SDTRecvData(const _SDTRecvData&) = delete;
    _SDTRecvData& operator=(const _SDTRecvData&) = delete;

    static int PrePacketLen(const unsigned char* buf);
    bool UnPacket(unsigned char* buf);
    bool VerifyCheckSum();
    int GetPacketLen();
    int GetPacketDataLen();
    unsigned char* GetPacketDataAddr();
};
