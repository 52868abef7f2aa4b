// SPDX-License-Identifier: Apache-2.0
// The two photo conversions: bare 24-bit image and complete BMP image, 102 x 126 pixels.
#pragma once

#include "zuzarizez.h"

constexpr int WLT_PHOTO_WIDTH = 102;
constexpr int WLT_PHOTO_HEIGHT = 126;
constexpr int BMP_HEADER_LENGTH = 54;
constexpr int FIX_XP_BGR_LENGTH = ZZ_PHOTO_BGR_SIZE; // 102 x 126 x 3
constexpr int FIX_XP_BMP_LENGTH = ZZ_PHOTO_BMP_SIZE; // header + 126 rows of 308 bytes
static_assert(FIX_XP_BGR_LENGTH == WLT_PHOTO_WIDTH * WLT_PHOTO_HEIGHT * 3, "bare image size");
static_assert(FIX_XP_BMP_LENGTH == BMP_HEADER_LENGTH + WLT_PHOTO_HEIGHT * (WLT_PHOTO_WIDTH * 3 + 2), "BMP image size");

extern const unsigned char g_bmpHeader[BMP_HEADER_LENGTH];

// Results: ZZ_PHOTO_OK, ZZ_PHOTO_ERR_PARAM, ZZ_PHOTO_ERR_MODULE or the decoder's own code.
int Wlt2Bgr24(const unsigned char* wltData, unsigned char* imageData, int cbImageData);
int Wlt2BmpBuffer(const unsigned char* wltData, unsigned char* imageData, int cbImageData);
