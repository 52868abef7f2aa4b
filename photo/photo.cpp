// SPDX-License-Identifier: Apache-2.0
// Running the decoder and rearranging its pixels into the two image layouts.
#include "photo/photo.h"
#include "photo/vendor_codes.h"
#include "photo/wltmodule.h"
#include "support/logprintf.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// clang-format off
const unsigned char g_bmpHeader[BMP_HEADER_LENGTH] = {
    'B', 'M',
    0xCE, 0x97, 0x00, 0x00, // file size 38862
    0x00, 0x00, 0x00, 0x00, // reserved
    0x36, 0x00, 0x00, 0x00, // pixel data at 54
    0x28, 0x00, 0x00, 0x00, // information header of 40 bytes
    0x66, 0x00, 0x00, 0x00, // width 102
    0x7E, 0x00, 0x00, 0x00, // height 126, positive: bottom row first
    0x01, 0x00,             // planes
    0x18, 0x00,             // 24 bits a pixel
    0x00, 0x00, 0x00, 0x00, // no compression
    0x00, 0x00, 0x00, 0x00, // pixel data size (may be 0 when uncompressed)
    0x00, 0x00, 0x00, 0x00, // horizontal resolution
    0x00, 0x00, 0x00, 0x00, // vertical resolution
    0x00, 0x00, 0x00, 0x00, // colours used
    0x00, 0x00, 0x00, 0x00, // important colours
};
// clang-format on

namespace {

constexpr const char* TAG = "ZUZARIZEZ";
constexpr int BARE_ROW_BYTES = WLT_PHOTO_WIDTH * 3;
constexpr int BMP_ROW_BYTES = BARE_ROW_BYTES + 2;
constexpr unsigned char BMP_ROW_PADDING = 0xFF;
// The decoder's BMP goes into a buffer with room to spare beyond the image.
constexpr int WLT_WORK_LENGTH = FIX_XP_BMP_LENGTH + 1024;

std::unique_ptr<unsigned char[]> allocate(size_t size)
{
    // Zeroed: a failing decoder may leave the work buffer unwritten, and its contents
    // still reach the caller's bare image.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]());
    if (buffer == nullptr)
        perror("api call new ");
    return buffer;
}

// BMP pixels are blue, green, red; the bare image's red, green, blue.
void reversePixels(const unsigned char* from, unsigned char* to)
{
    for (int x = 0; x < WLT_PHOTO_WIDTH; ++x, from += 3, to += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
    }
}

// Row order is kept both ways: bottom row first.
void bmpRowsToBare(const unsigned char* bmpRows, unsigned char* bare)
{
    for (int row = 0; row < WLT_PHOTO_HEIGHT; ++row)
        reversePixels(bmpRows + row * BMP_ROW_BYTES, bare + row * BARE_ROW_BYTES);
}

void bareToBmpRows(const unsigned char* bare, unsigned char* bmpRows)
{
    for (int row = 0; row < WLT_PHOTO_HEIGHT; ++row) {
        unsigned char* target = bmpRows + row * BMP_ROW_BYTES;
        reversePixels(bare + row * BARE_ROW_BYTES, target);
        target[BARE_ROW_BYTES] = BMP_ROW_PADDING;
        target[BARE_ROW_BYTES + 1] = BMP_ROW_PADDING;
    }
}

} // namespace

int Wlt2Bgr24(const unsigned char* wltData, unsigned char* imageData, int cbImageData)
{
    XLogPrintf(3, TAG, "[%d]:\n", __LINE__);
    if (wltData == nullptr || imageData == nullptr || cbImageData < FIX_XP_BGR_LENGTH) {
        XLogPrintf(6, TAG, "[%d]: param is error\n", __LINE__);
        return ZZ_PHOTO_ERR_PARAM;
    }
    if (loadWltModule() != 1)
        return ZZ_PHOTO_ERR_MODULE;

    // The decoder's entries take char* but only read the photo.
    char* photo = const_cast<char*>(reinterpret_cast<const char*>(wltData));
    int result;
    if (g_unpack_ex != nullptr) {
        XLogPrintf(3, TAG, "[%d]: start decode ex2\n", __LINE__);
        std::unique_ptr<unsigned char[]> work = allocate(WLT_WORK_LENGTH);
        if (work == nullptr)
            return ZZ_PHOTO_ERR_PARAM;
        result = g_unpack_ex(photo, reinterpret_cast<char*>(work.get()));
        bmpRowsToBare(work.get() + BMP_HEADER_LENGTH, imageData);
    } else {
        XLogPrintf(3, TAG, "[%d]: start decode\n", __LINE__);
        char* image = reinterpret_cast<char*>(imageData);
        result = g_unpack(photo, image, VENDOR_CODE1);
        if (result != 1) {
            XLogPrintf(3, TAG, "[%d]: start decode ex1\n", __LINE__);
            result = g_unpack(photo, image, VENDOR_CODE2);
        }
    }
    if (result == 1)
        return ZZ_PHOTO_OK;
    XLogPrintf(6, TAG, "[%d]: return error code: %d\n", __LINE__, result);
    return result;
}

int Wlt2BmpBuffer(const unsigned char* wltData, unsigned char* imageData, int cbImageData)
{
    if (wltData == nullptr || imageData == nullptr || cbImageData < FIX_XP_BMP_LENGTH) {
        puts("Error: NULL == wltData || NULL == imageData || cbImageData < 102*126*3");
        return ZZ_PHOTO_ERR_PARAM;
    }
    std::unique_ptr<unsigned char[]> bare = allocate(FIX_XP_BGR_LENGTH);
    if (bare == nullptr)
        return ZZ_PHOTO_ERR_PARAM;
    int result = Wlt2Bgr24(wltData, bare.get(), FIX_XP_BGR_LENGTH);
    if (result == ZZ_PHOTO_OK) {
        memcpy(imageData, g_bmpHeader, BMP_HEADER_LENGTH);
        bareToBmpRows(bare.get(), imageData + BMP_HEADER_LENGTH);
    }
    return result;
}
