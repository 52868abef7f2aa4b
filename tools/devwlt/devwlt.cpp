// SPDX-License-Identifier: Apache-2.0
// A development photo decoder. It does not decode WLT data (real card photos need the
// separately supplied libwlt.so); it draws a deterministic portrait whose colours come from
// the photo block, so that a demo against the reader emulator shows a real picture and
// different cards show different pictures. The word SAMPLE across the picture and a line
// on standard error make sure it is never taken for the real decoder. Offers the
// decoder's WltToBmp entry.
#include "sample_mark.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int WIDTH = devwlt::kPictureWidth;
constexpr int HEIGHT = devwlt::kPictureHeight;
constexpr int ROW_BYTES = WIDTH * 3 + 2;
constexpr int HEADER = 54;
constexpr int FILE_SIZE = HEADER + HEIGHT * ROW_BYTES;
constexpr int PHOTO_BLOCK = 1024; // what a card read returns

struct Rgb {
    int r, g, b;
};

uint32_t fnv1a(const unsigned char* data, int size)
{
    uint32_t h = 2166136261u;
    for (int i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

void put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void writeHeader(unsigned char* bmp)
{
    memset(bmp, 0, HEADER);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(bmp + 2, FILE_SIZE);
    put32(bmp + 10, HEADER);
    put32(bmp + 14, 40);
    put32(bmp + 18, WIDTH);
    put32(bmp + 22, HEIGHT);
    bmp[26] = 1;
    bmp[28] = 24;
}

bool insideEllipse(int x, int y, int cx, int cy, int rx, int ry)
{
    long dx = x - cx, dy = y - cy;
    return dx * dx * ry * ry + dy * dy * rx * rx <= static_cast<long>(rx) * rx * ry * ry;
}

// y counts from the top of the picture.
Rgb pixelAt(int x, int y, uint32_t h)
{
    const Rgb backdrop{150 + static_cast<int>(h & 0x3F), 170 + static_cast<int>((h >> 6) & 0x3F),
                       190 + static_cast<int>((h >> 12) & 0x3F)};
    const Rgb skin{205 + static_cast<int>((h >> 18) & 0x1F), 160 + static_cast<int>((h >> 23) & 0x1F), 130};
    const Rgb cloth{30 + static_cast<int>((h >> 4) & 0x7F), 40 + static_cast<int>((h >> 11) & 0x3F),
                    60 + static_cast<int>((h >> 17) & 0x7F)};
    const Rgb hair{40 + static_cast<int>((h >> 26) & 0x1F), 30, 25};

    if (devwlt::inSampleMark(x, y))
        return {devwlt::kMarkRed, devwlt::kMarkGreen, devwlt::kMarkBlue};
    if (insideEllipse(x, y, 51, 142, 50, 44))
        return cloth;
    if (insideEllipse(x, y, 51, 38, 25, 21) && y < 40)
        return hair;
    if (insideEllipse(x, y, 51, 48, 22, 28) || (x >= 42 && x <= 60 && y >= 70 && y <= 100))
        return skin;
    const int shade = y / 6; // a soft vertical gradient
    return {backdrop.r - shade, backdrop.g - shade, backdrop.b - shade};
}

// Once a process: whoever sees the picture may not see the word on it.
void warnOnce()
{
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        std::fputs("libwlt.so: development decoder, not the real photo decoder: pictures are marked "
                   "samples, not the card's photo\n",
                   stderr);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int WltToBmp(char* wltData, char* bmpData)
{
    if (wltData == nullptr || bmpData == nullptr)
        return -1;
    warnOnce();
    const uint32_t h = fnv1a(reinterpret_cast<const unsigned char*>(wltData), PHOTO_BLOCK);
    auto* bmp = reinterpret_cast<unsigned char*>(bmpData);
    writeHeader(bmp);
    for (int row = 0; row < HEIGHT; ++row) { // bottom row first
        unsigned char* p = bmp + HEADER + row * ROW_BYTES;
        for (int x = 0; x < WIDTH; ++x) {
            const Rgb c = pixelAt(x, HEIGHT - 1 - row, h);
            *p++ = static_cast<unsigned char>(c.b);
            *p++ = static_cast<unsigned char>(c.g);
            *p++ = static_cast<unsigned char>(c.r);
        }
        p[0] = p[1] = 0;
    }
    return 1;
}
