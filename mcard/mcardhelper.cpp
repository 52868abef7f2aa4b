// SPDX-License-Identifier: Apache-2.0
#include "mcard/mcardhelper.h"

#include "sdt/commhelper.h"
#include "sdt/frame_receiver.h"
#include "zuzarizez.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// Turns each card-module operation into one request and one reply over a reader handle's channel.
// A command checks its arguments with ArgRules, lays out its data bytes and calls Run, which
// frames and sends them, collects the reply, and checks its BCC, status and minimum length. Only
// after Run returns ZZ_MF_OK does a command index the reply and fill the caller's outputs. No
// state is kept between calls, so the handle must already be open, serial and guarded by the
// caller.
constexpr unsigned char kStatusFailure = 1;
constexpr int kLenOffset = 2;
constexpr int kFrameOverhead = 5; // STX, reserved, LEN, BCC, ETX
constexpr int kKeyBytes = 6;
constexpr int kBlockHeadBytes = 3 + kKeyBytes; // mode, count, block, key
constexpr int kMaxDataSent = 254;              // LEN is one byte and counts CMD too
constexpr int kSerialBytes = 4;
constexpr int kDevNumBytes = 8;
constexpr int kVersionBytes = 6;
constexpr int kIdSnrBytes = 8;
// The largest count byte, 255, needs 128 packed bytes, which become 256 characters.
constexpr int kBankTextArea = 256;
// Ties the write limit to the one-byte LEN: 9 head bytes plus 245 block bytes make 254, and CMD
// brings LEN to 255.
static_assert(kBlockHeadBytes + ZZ_MF_MAX_WRITE_LENGTH == kMaxDataSent, "the longest write fills LEN");

// One command's argument rules: the pointers it needs and the conditions its values meet.
struct ArgRules {
    std::initializer_list<const void*> pointers;
    // These are all evaluated while the list is built, before hold() looks at the pointers, so a
    // condition that dereferences a pointer must test it for null itself.
    std::initializer_list<bool> conditions;
    bool hold() const
    {
        return std::none_of(pointers.begin(), pointers.end(), [](const void* p) { return p == nullptr; }) &&
               std::all_of(conditions.begin(), conditions.end(), [](bool c) { return c; });
    }
};

bool isRequest(unsigned char r)
{
    return r == ZZ_MF_REQA || r == ZZ_MF_WUPA;
}
// BlockHead gives each flag a single bit, so larger values must be stopped here.
bool isFlag(unsigned char f)
{
    return f <= 1;
}
bool isBlockCount(unsigned char c)
{
    return c >= 1 && c <= 4;
}

// Reads the low byte first whatever the host's byte order: 78 56 34 12 gives 0x12345678. Widening
// before the shift keeps a high p[3] out of the sign bit of an int.
uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// STX, reserved, LEN: the frame is LEN + 5 bytes long, whatever the other two say.
int cardFrameLength(const unsigned char* header)
{
    return header[kLenOffset] + kFrameOverhead;
}
// Three header bytes reach through LEN, which is all cardFrameLength needs. A LEN of 5 gives a
// frame of 10 bytes.
constexpr FrameShape kCardFrame{_CommData::kStx, kLenOffset + 1, kFrameOverhead, cardFrameLength};

} // namespace

// The minimum excludes the status byte. It is 0 for commands that copy nothing out or accept a
// reply of any length.
struct CMCardHelper::Command {
    unsigned char code;
    int replyBytes; // reply data bytes the command copies out at least
};

bool CMCardHelper::BlockRangeOk(unsigned char block, unsigned char count)
{
    // Room is the number of blocks before the group's last one. Block 4 has room 3, so a count of
    // 3 passes and 4 fails; block 130 has room 13. Block 7 has room 0 and passes with any count,
    // leaving the 1 to 4 limit to isBlockCount.
    const int room = block < 128 ? 3 - block % 4 : 15 - block % 16;
    return room == 0 || count <= room;
}

int CMCardHelper::SendData(void* handle, const unsigned char* buffer, int length)
{
    // The channel's write step already keeps to the 2000 ms bound.
    Channel* channel = static_cast<SDTDeviceHandle*>(handle)->channel;
    // A partial write counts as a failure, since the module would be left with an incomplete
    // frame.
    return channel->writeFrame(buffer, length) == length ? ZZ_MF_OK : ZZ_MF_ERR_SEND;
}

int CMCardHelper::ReadData(void* handle, unsigned char* buffer)
{
    Channel* channel = static_cast<SDTDeviceHandle*>(handle)->channel;
    const Received r = receiveFrame(*channel, kCardFrame, buffer, kFrameBufferSize);
    if (r.receipt == Receipt::Whole)
        return ZZ_MF_OK;
    // Bytes that were no frame are part of a reply too: not a silent module.
    return r.got > 0 || r.receipt == Receipt::Malformed ? ZZ_MF_ERR_PARTIAL : ZZ_MF_ERR_NO_REPLY;
}

int CMCardHelper::Run(void* handle, const Command& command, const unsigned char* data, int dataLen, _CommData& reply)
{
    // Serves the command first and the reply afterwards; a card frame is at most 255 + 5 = 260
    // bytes.
    unsigned char frame[kFrameBufferSize] = {0};
    {
        // The inner scope ends the command record before the wait for the reply begins.
        _CommData send;
        send.reserved = 0;
        send.cmd = command.code;
        // dataLen may be at most 254, or LEN would wrap; RDY_Write, the longest sender, is held to
        // that by its argument rules.
        send.len = static_cast<unsigned char>(1 + dataLen);
        if (dataLen > 0) {
            send.data = new unsigned char[dataLen];
            std::memcpy(send.data, data, size_t(dataLen));
        }
        // Must follow every other field, because the BCC covers reserved, LEN, CMD and DATA, and
        // Packet writes the stored value without computing it.
        send.bcc = send.getBCC();
        send.Packet(frame);
        if (SendData(handle, frame, send.getPacketLen()) != ZZ_MF_OK)
            return ZZ_MF_ERR_SEND;
    }
    // Clears the command's bytes so that none of them can be taken for part of the reply.
    std::memset(frame, 0, sizeof frame);
    const int received = ReadData(handle, frame);
    if (received != ZZ_MF_OK)
        return received;
    reply.unPacket(frame);
    if (reply.bcc != reply.getBCC())
        return ZZ_MF_ERR_BCC;
    // Only status 1 is a failure. Its first data byte becomes the negative result, so a code of 5
    // returns -5.
    if (reply.cmd == kStatusFailure) {
        // A failure without a code byte (or with code 0) must not read as success.
        if (reply.dataLen() > 0 && reply.data[0] != 0)
            return -int(reply.data[0]);
        return ZZ_MF_ERR_NO_DATA;
    }
    // Lets the commands index reply.data up to their stated minimum without checking again.
    if (reply.dataLen() < command.replyBytes)
        return ZZ_MF_ERR_NO_DATA;
    return ZZ_MF_OK;
}

int CMCardHelper::BlockHead(unsigned char flag1, unsigned char flag2, unsigned char count, unsigned char block,
                            const char* key, unsigned char* head)
{
    // flag1 lands in bit 0 and flag2 in bit 1: flags 0 and 1 give 2, flags 1 and 1 give 3.
    head[0] = static_cast<unsigned char>(flag1 | flag2 << 1);
    head[1] = count;
    head[2] = block;
    // ParaseKey ORs its digits in and the callers pass an uninitialised array, so leftovers would
    // corrupt the key.
    std::memset(head + 3, 0, kKeyBytes);
    return ParaseKey(key, head + 3) ? ZZ_MF_OK : ZZ_MF_ERR_KEY;
}

int CMCardHelper::SetDevNum(void* handle, const unsigned char* number)
{
    if (!ArgRules{{number}, {}}.hold())
        return ZZ_MF_ERR_ARG;
    unsigned char data[2 + kDevNumBytes] = {0xCC, 0xCC};
    std::memcpy(data + 2, number, kDevNumBytes);
    _CommData reply;
    return Run(handle, {0x82, 0}, data, sizeof data, reply);
}

int CMCardHelper::GetDevNum(void* handle, unsigned char* first, unsigned char* number)
{
    if (!ArgRules{{first, number}, {}}.hold())
        return ZZ_MF_ERR_ARG;
    _CommData reply;
    const int r = Run(handle, {0x83, 1 + kDevNumBytes}, nullptr, 0, reply);
    if (r != ZZ_MF_OK)
        return r;
    *first = reply.data[0];
    std::memcpy(number, reply.data + 1, kDevNumBytes);
    return ZZ_MF_OK;
}

int CMCardHelper::GetDevVersionNum(void* handle, unsigned char* version)
{
    if (!ArgRules{{version}, {}}.hold())
        return ZZ_MF_ERR_ARG;
    _CommData reply;
    const int r = Run(handle, {0x86, 1 + kVersionBytes}, nullptr, 0, reply);
    if (r != ZZ_MF_OK)
        return r;
    // The reply's first data byte is required but not handed out; the version is the six bytes
    // after it.
    std::memcpy(version, reply.data + 1, kVersionBytes);
    return ZZ_MF_OK;
}

int CMCardHelper::FindCard(void* handle, unsigned char request, uint16_t* cardType)
{
    if (!ArgRules{{cardType}, {isRequest(request)}}.hold())
        return ZZ_MF_ERR_ARG;
    _CommData reply;
    const int r = Run(handle, {0x03, 2}, &request, 1, reply);
    if (r != ZZ_MF_OK)
        return r;
    *cardType = uint16_t(reply.data[0] | reply.data[1] << 8);
    return ZZ_MF_OK;
}

int CMCardHelper::AntiCard(void* handle, unsigned char* first, uint32_t* serial)
{
    if (!ArgRules{{first, serial}, {}}.hold())
        return ZZ_MF_ERR_ARG;
    _CommData reply;
    const int r = Run(handle, {0x04, 1 + kSerialBytes}, nullptr, 0, reply);
    if (r != ZZ_MF_OK)
        return r;
    *first = reply.data[0];
    *serial = le32(reply.data + 1);
    return ZZ_MF_OK;
}

int CMCardHelper::SelectCard(void* handle, uint32_t serial, uint32_t* answer)
{
    if (!ArgRules{{answer}, {}}.hold())
        return ZZ_MF_ERR_ARG;
    // Low byte first, mirroring le32, so a serial obtained from AntiCard can be passed on
    // unchanged.
    const unsigned char data[kSerialBytes] = {uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16),
                                              uint8_t(serial >> 24)};
    _CommData reply;
    const int r = Run(handle, {0x05, kSerialBytes}, data, sizeof data, reply);
    if (r != ZZ_MF_OK)
        return r;
    *answer = le32(reply.data);
    return ZZ_MF_OK;
}

int CMCardHelper::Halt(void* handle)
{
    _CommData reply;
    return Run(handle, {0x06, 0}, nullptr, 0, reply);
}

int CMCardHelper::RDY_Read(void* handle, unsigned char flag1, unsigned char flag2, unsigned char count,
                           unsigned char block, const char* key, uint32_t* serial, unsigned char* blockData,
                           uint32_t* length)
{
    // On entry *length is the capacity of blockData, on success the number of bytes stored. It is
    // read inside the conditions, hence its own null test there.
    if (!ArgRules{{key, serial, blockData, length},
                  {isFlag(flag1), isFlag(flag2), isBlockCount(count), length != nullptr && *length != 0,
                   BlockRangeOk(block, count)}}
             .hold())
        return ZZ_MF_ERR_ARG;
    unsigned char head[kBlockHeadBytes];
    const int k = BlockHead(flag1, flag2, count, block, key, head);
    if (k != ZZ_MF_OK)
        return k;
    _CommData reply;
    const int r = Run(handle, {0x20, kSerialBytes}, head, sizeof head, reply);
    if (r != ZZ_MF_OK)
        return r;
    // Cannot go below zero, as Run has ensured four serial bytes. A reply with 20 data bytes
    // leaves 16 for the blocks.
    const uint32_t blockLen = uint32_t(reply.dataLen() - kSerialBytes);
    // Tested before any output is written, so a buffer that is too small leaves *length, *serial
    // and blockData as they were.
    if (*length < blockLen)
        return ZZ_MF_ERR_BUFFER;
    *length = blockLen;
    *serial = le32(reply.data);
    std::memcpy(blockData, reply.data + kSerialBytes, blockLen);
    return ZZ_MF_OK;
}

int CMCardHelper::RDY_Write(void* handle, unsigned char flag1, unsigned char flag2, unsigned char count,
                            unsigned char block, const char* key, const unsigned char* blockData, uint32_t dataLength,
                            uint32_t* serial)
{
    // A longer write would not fit the frame's one-byte LEN.
    if (!ArgRules{{key, blockData, serial},
                  {isFlag(flag1), isFlag(flag2), isBlockCount(count), dataLength != 0,
                   dataLength <= ZZ_MF_MAX_WRITE_LENGTH, BlockRangeOk(block, count)}}
             .hold())
        return ZZ_MF_ERR_ARG;
    unsigned char data[kBlockHeadBytes + ZZ_MF_MAX_WRITE_LENGTH];
    const int k = BlockHead(flag1, flag2, count, block, key, data);
    if (k != ZZ_MF_OK)
        return k;
    // Fits because dataLength was limited to 245 above; 16 bytes make 25 data bytes and a LEN of
    // 26.
    std::memcpy(data + kBlockHeadBytes, blockData, dataLength);
    _CommData reply;
    const int r = Run(handle, {0x21, kSerialBytes}, data, kBlockHeadBytes + int(dataLength), reply);
    if (r != ZZ_MF_OK)
        return r;
    *serial = le32(reply.data);
    return ZZ_MF_OK;
}

int CMCardHelper::ReadICCardSnr(void* handle, unsigned char request, unsigned char option, uint32_t* serial)
{
    if (!ArgRules{{serial}, {isRequest(request), isFlag(option)}}.hold())
        return ZZ_MF_ERR_ARG;
    const unsigned char data[2] = {request, option};
    _CommData reply;
    const int r = Run(handle, {0x25, 1 + kSerialBytes}, data, sizeof data, reply);
    if (r != ZZ_MF_OK)
        return r;
    *serial = le32(reply.data + 1);
    return ZZ_MF_OK;
}

int CMCardHelper::ReadIDCardSnr(void* handle, char* text)
{
    if (!ArgRules{{text}, {}}.hold())
        return ZZ_MF_ERR_ARG;
    _CommData reply;
    const int r = Run(handle, {0x26, kIdSnrBytes}, nullptr, 0, reply);
    if (r != ZZ_MF_OK)
        return r;
    // Writes exactly 16 characters and no terminator, even if the reply is longer.
    byte_to_hexstr(reply.data, text, kIdSnrBytes);
    return ZZ_MF_OK;
}

int CMCardHelper::ReadIDCardDNCode(void* handle, char* text)
{
    if (!ArgRules{{text}, {}}.hold())
        return ZZ_MF_ERR_ARG;
    const unsigned char data[2] = {0x26, 0x00};
    _CommData reply;
    const int r = Run(handle, {0x29, 0}, data, sizeof data, reply);
    if (r != ZZ_MF_OK)
        return r;
    // Converts whatever length arrives, without a terminator. A reply can carry 254 data bytes, so
    // text needs room for 508 characters.
    byte_to_hexstr(reply.data, text, reply.dataLen());
    return ZZ_MF_OK;
}

int CMCardHelper::ReadBankCardNum(void* handle, char* digits, int capacity)
{
    if (!ArgRules{{digits}, {capacity > 0}}.hold())
        return ZZ_MF_ERR_ARG;
    // Leaves zeros rather than old digits if the command fails later. The text ends in a zero only
    // when n is below capacity.
    std::memset(digits, 0, size_t(capacity));
    const unsigned char data[2] = {0x24, 0x00};
    _CommData reply;
    const int r = Run(handle, {0x27, 1}, data, sizeof data, reply);
    if (r != ZZ_MF_OK)
        return r;
    // The first data byte counts digits, not bytes; the packed digits follow, two to a byte.
    const int n = reply.data[0];
    if (n == 0)
        return ZZ_MF_ERR_NO_DATA;
    if (n > capacity)
        return ZZ_MF_ERR_ARG;
    // Only the bytes that hold the n digits are converted, so the work area (n <= 255
    // digits) is never overrun however long the reply is.
    const int needed = (n + 1) / 2;
    if (reply.dataLen() - 1 < needed)
        return ZZ_MF_ERR_NO_DATA;
    char text[kBankTextArea];
    byte_to_hexstr(reply.data + 1, text, needed);
    // Drops the spare half of an odd count: 19 digits need 10 bytes, which give 20 characters, and
    // the last is not copied.
    std::memcpy(digits, text, size_t(n));
    return n;
}
