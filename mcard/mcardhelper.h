// SPDX-License-Identifier: Apache-2.0
// The IC-card module's thirteen commands, over the serial channel of a reader handle.
// Callers run them under the card-module guard (mcard/mcard_guard.h), which makes sure the
// handle is open and its channel is a serial port.
#pragma once

#include "mcard/commdata.h"

#include <cstdint>

class CMCardHelper {
public:
    static int SetDevNum(void* handle, const unsigned char* number);
    static int GetDevNum(void* handle, unsigned char* first, unsigned char* number);
    static int GetDevVersionNum(void* handle, unsigned char* version);
    static int FindCard(void* handle, unsigned char request, uint16_t* cardType);
    static int AntiCard(void* handle, unsigned char* first, uint32_t* serial);
    static int SelectCard(void* handle, uint32_t serial, uint32_t* answer);
    static int Halt(void* handle);
    static int RDY_Read(void* handle, unsigned char flag1, unsigned char flag2, unsigned char count,
                        unsigned char block, const char* key, uint32_t* serial, unsigned char* blockData,
                        uint32_t* length);
    static int RDY_Write(void* handle, unsigned char flag1, unsigned char flag2, unsigned char count,
                         unsigned char block, const char* key, const unsigned char* blockData, uint32_t dataLength,
                         uint32_t* serial);
    static int ReadICCardSnr(void* handle, unsigned char request, unsigned char option, uint32_t* serial);
    static int ReadIDCardSnr(void* handle, char* text);
    static int ReadIDCardDNCode(void* handle, char* text);
    // Returns the number of digits written on success.
    static int ReadBankCardNum(void* handle, char* digits, int capacity);

    // Writes length bytes within 2000 ms: 0, or ZZ_MF_ERR_SEND.
    static int SendData(void* handle, const unsigned char* buffer, int length);
    // Collects one reply frame into buffer (kFrameBufferSize bytes), as the SDT exchange
    // does (sdt/frame_receiver.h): 0, ZZ_MF_ERR_PARTIAL or ZZ_MF_ERR_NO_REPLY.
    static int ReadData(void* handle, unsigned char* buffer);

    static constexpr int kFrameBufferSize = 8192;

    // The block range rule of the block commands: blocks below 128 come in groups of 4,
    // from 128 on in groups of 16; a run may not reach past the last block of its group
    // unless it starts on that last block.
    static bool BlockRangeOk(unsigned char block, unsigned char count);

private:
    struct Command; // one command's code and the reply data it needs
    // The procedure every command shares: frame, send, receive, BCC, status. On 0 `reply`
    // holds a success reply with at least the data bytes the command copies out.
    static int Run(void* handle, const Command& command, const unsigned char* data, int dataLen, _CommData& reply);
    // The block commands' common head: mode byte, count, block, 6 key bytes.
    static int BlockHead(unsigned char flag1, unsigned char flag2, unsigned char count, unsigned char block,
                         const char* key, unsigned char* head);
};
