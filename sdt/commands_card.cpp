// SPDX-License-Identifier: Apache-2.0
// Card search, selection and the block reads: raw, split into blocks, and into files.
#include "sdt/commhelper.h"
#include "sdt/reply_blocks.h"
#include "sdt/sdt_procedure.h"

#include <cstdio>

namespace {

// A command whose success copies all of the reply's data into an area of `capacity` bytes
// and, where it reports one, stores the data length.
template <typename Len>
int readAll(void* handle, const SdtCommand& command, unsigned char* out, Len* outLen, int capacity, int reserved)
{
    // Runs the command and hands the reply's data to the lambda. A false from the lambda refuses
    // the reply, so the command fails even though the reader answered.
    return SDT_RunCommand(handle, command, reserved, [&](const unsigned char* data, int len) {
        // The copy is tried first: when it is refused, the lambda returns before the length is
        // stored and *outLen keeps its earlier value.
        if (!SDT_CopyAll(data, len, out, capacity))
            return false;
        // Callers with no length to report pass null here, and theirs then cannot tell how many
        // bytes of the area were filled.
        if (outLen != nullptr)
            *outLen = Len(len);
        return true;
    });
}

// The search and the selection copy their data to SDT_SEARCH_AREA_SIZE bytes; a null `out`
// drops them, and the status is then the whole answer, however long the data.
int searchOrSelect(void* handle, const SdtCommand& command, unsigned char* out, int reserved)
{
    if (out == nullptr)
        return SDT_RunCommand(handle, command, reserved);
    // The <int> is spelled out because a null pointer constant gives the template nothing to
    // deduce Len from.
    return readAll<int>(handle, command, out, nullptr, SDT_SEARCH_AREA_SIZE, reserved);
}

// One block and the path it goes to. The struct owns nothing: data points into the caller's local
// buffers, which must live until writeBlockFiles returns.
struct BlockFile {
    const char* path;
    const unsigned char* data;
    unsigned int len;
};

// Writes every block of non-zero length to its file, in order; stops at the first file that
// cannot be opened.
int writeBlockFiles(const BlockFile* files, int count)
{
    for (int i = 0; i < count; ++i) {
        // An empty block leaves its path alone: no file is created, and one already there keeps
        // its content. The result can still be ZZ_SW_SUCCESS.
        if (files[i].len == 0)
            continue;
        // "wb+" truncates an existing file, so a shorter block leaves no tail of a longer earlier
        // one, and binary mode keeps the bytes as they are.
        FILE* f = std::fopen(files[i].path, "wb+");
        if (f == nullptr)
            return SDT_ERR_FILE;
        std::fwrite(files[i].data, 1, files[i].len, f);
        std::fclose(f);
    }
    return ZZ_SW_SUCCESS;
}

} // namespace

int CCommHelper::SDT_StartFindIDCard(void* handle, unsigned char* out, int reserved)
{
    // The last value is the status that counts as success here: a found card gives
    // ZZ_SW_CARD_FOUND, not ZZ_SW_SUCCESS, and callers must compare against that. The null and 0
    // before it say that the command carries no data.
    return searchOrSelect(handle, {0x20, 0x01, nullptr, 0, ZZ_SW_CARD_FOUND}, out, reserved);
}

int CCommHelper::SDT_SelectIDCard(void* handle, unsigned char* out, int reserved)
{
    return searchOrSelect(handle, {0x20, 0x02}, out, reserved);
}

int CCommHelper::SDT_ReadBaseMsgBuffer(void* handle, unsigned char* out, int* outLen, int reserved)
{
    // Len is deduced from outLen, int here and unsigned int in SDT_ReadNewAppMsg, so both
    // signatures share one helper.
    return readAll(handle, {0x30, 0x01}, out, outLen, SDT_BASEMSG_AREA_SIZE, reserved);
}

int CCommHelper::SDT_ReadNewAppMsg(void* handle, unsigned char* out, unsigned int* outLen, int reserved)
{
    return readAll(handle, {0x30, 0x03}, out, outLen, SDT_BLOCK_AREA_SIZE, reserved);
}

int CCommHelper::SDT_ReadCardManage(void* handle, unsigned char* out, int reserved)
{
    // The length is dropped, so out alone carries the answer.
    return readAll<int>(handle, {0x30, 0x05}, out, nullptr, SDT_BLOCK_AREA_SIZE, reserved);
}

int CCommHelper::SDT_ReadBaseFPMsgBuffer(void* handle, unsigned char* out, int* outLen, int reserved)
{
    return readAll(handle, {0x30, 0x10}, out, outLen, SDT_BASEFPMSG_AREA_SIZE, reserved);
}

int CCommHelper::SDT_ReadBaseMsg(void* handle, unsigned char* text, unsigned int* textLen, unsigned char* photo,
                                 unsigned int* photoLen, int reserved)
{
    // The raw reply lands in a local area, not in the caller's buffers, so text and photo are
    // written only once the whole reply has arrived and its layout has been accepted.
    unsigned char area[SDT_BASEMSG_AREA_SIZE] = {0};
    // On success the raw read replaces this value with the real data length, and the split works
    // on that, not on the size of the area.
    int len = SDT_BASEMSG_AREA_SIZE;
    const int result = SDT_ReadBaseMsgBuffer(handle, area, &len, reserved);
    if (result != ZZ_SW_SUCCESS)
        return result;
    const SdtBlockOut blocks[] = {{text, textLen}, {photo, photoLen}};
    // ZZ_BLOCK_MAX_SIZE is the limit for each block, so text and photo must each have room for
    // that many bytes.
    return SDT_SplitBlocks(area, len, blocks, 2, ZZ_BLOCK_MAX_SIZE) ? ZZ_SW_SUCCESS : ZZ_ERR_REPLY_LAYOUT;
}

int CCommHelper::SDT_ReadBaseFPMsg(void* handle, unsigned char* text, unsigned int* textLen, unsigned char* photo,
                                   unsigned int* photoLen, unsigned char* fingerprint, unsigned int* fingerprintLen,
                                   int reserved)
{
    unsigned char area[SDT_BASEFPMSG_AREA_SIZE] = {0};
    int len = SDT_BASEFPMSG_AREA_SIZE;
    const int result = SDT_ReadBaseFPMsgBuffer(handle, area, &len, reserved);
    if (result != ZZ_SW_SUCCESS)
        return result;
    // The order of the entries is the order of the blocks in the reply; swapping two would hand
    // one block's bytes to the other's buffer.
    const SdtBlockOut blocks[] = {{text, textLen}, {photo, photoLen}, {fingerprint, fingerprintLen}};
    return SDT_SplitBlocks(area, len, blocks, 3, ZZ_BLOCK_MAX_SIZE) ? ZZ_SW_SUCCESS : ZZ_ERR_REPLY_LAYOUT;
}

int CCommHelper::SDT_ReadBaseMsgToFile(void* handle, char* textPath, unsigned int* textLen, char* photoPath,
                                       unsigned int* photoLen, int reserved)
{
    // Both buffers are as large as the limit SDT_ReadBaseMsg gives to the split, so an accepted
    // block fits.
    unsigned char text[ZZ_BLOCK_MAX_SIZE] = {0};
    unsigned char photo[ZZ_BLOCK_MAX_SIZE] = {0};
    const int result = SDT_ReadBaseMsg(handle, text, textLen, photo, photoLen, reserved);
    if (result != ZZ_SW_SUCCESS)
        return result;
    // The lengths are read back through the caller's pointers, so these must not be null. They are
    // set before a file is opened and stand even when SDT_ERR_FILE is returned.
    const BlockFile files[] = {{textPath, text, *textLen}, {photoPath, photo, *photoLen}};
    return writeBlockFiles(files, 2);
}

int CCommHelper::SDT_ReadBaseFPMsgToFile(void* handle, char* textPath, unsigned int* textLen, char* photoPath,
                                         unsigned int* photoLen, char* fingerprintPath, unsigned int* fingerprintLen,
                                         int reserved)
{
    unsigned char text[ZZ_BLOCK_MAX_SIZE] = {0};
    unsigned char photo[ZZ_BLOCK_MAX_SIZE] = {0};
    unsigned char fingerprint[ZZ_BLOCK_MAX_SIZE] = {0};
    const int result = SDT_ReadBaseFPMsg(handle, text, textLen, photo, photoLen, fingerprint, fingerprintLen, reserved);
    if (result != ZZ_SW_SUCCESS)
        return result;
    // Files are written in this order. If the photo's file cannot be opened, the text file is
    // already written and the fingerprint's is not attempted.
    const BlockFile files[] = {
        {textPath, text, *textLen}, {photoPath, photo, *photoLen}, {fingerprintPath, fingerprint, *fingerprintLen}};
    return writeBlockFiles(files, 3);
}
