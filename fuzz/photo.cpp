// SPDX-License-Identifier: Apache-2.0
// The two photo conversions, with a stand-in for the separately supplied decoder whose
// entries, results and pixels the input chooses.
#include "photo/photo.h"
#include "fuzz/canary.h"
#include "fuzz/fuzz_input.h"
#include "photo/vendor_codes.h"
#include "photo/wltmodule.h"

#include <cstring>
#include <vector>

namespace {

constexpr size_t kWorkLength = FIX_XP_BMP_LENGTH + 1024; // what the library hands WltToBmp

struct Decoder {
    int results[2] = {1, 1};
    int calls = 0;
    int vendorCodes[2] = {0, 0};
    size_t bmpBytes = 0; // how much of the work buffer WltToBmp writes
    // Borrowed from the fuzz input, so it is valid only during the run that set it.
    const uint8_t* pixels = nullptr;
    size_t pixelCount = 0;
    std::vector<uint8_t> wrote; // what the last call left in its output

    uint8_t pixel(size_t i) const { return pixelCount == 0 ? uint8_t(i) : pixels[i % pixelCount]; }
    int answer() { return results[std::min(calls++, 1)]; }
};
// Global because the decoder entries are plain functions with no context argument.
Decoder g_decoder;

int standInWltToBmp(char* /*wlt*/, char* work)
{
    g_decoder.wrote.assign(kWorkLength, 0); // the library zeroes the work buffer
    for (size_t i = 0; i < g_decoder.bmpBytes; ++i)
        g_decoder.wrote[i] = g_decoder.pixel(i);
    // Only bmpBytes are copied, so a short decoder output leaves the rest of the library's buffer
    // as the library prepared it.
    std::memcpy(work, g_decoder.wrote.data(), g_decoder.bmpBytes);
    return g_decoder.answer();
}

int standInUnpack(char* /*wlt*/, char* image, int vendorCode)
{
    if (g_decoder.calls < 2)
        g_decoder.vendorCodes[g_decoder.calls] = vendorCode;
    g_decoder.wrote.resize(FIX_XP_BGR_LENGTH);
    // The offset shifts the pattern by 7 bytes on a second attempt, so leftovers of the first can
    // be told apart: without input pixels, byte 0 is 0 on the first call and 7 on the second.
    for (size_t i = 0; i < FIX_XP_BGR_LENGTH; ++i)
        g_decoder.wrote[i] = g_decoder.pixel(i + size_t(g_decoder.calls) * 7);
    std::memcpy(image, g_decoder.wrote.data(), FIX_XP_BGR_LENGTH);
    return g_decoder.answer();
}

int resultFrom(FuzzInput& in)
{
    const uint32_t v = in.u32();
    return v & 1 ? 1 : int(v >> 1) - 0x40000000; // half the time success, else any other code
}

// The bare image the library must make from what the decoder wrote.
std::vector<uint8_t> expectedBare(bool viaBmp)
{
    if (!viaBmp)
        return g_decoder.wrote;
    std::vector<uint8_t> bare(FIX_XP_BGR_LENGTH);
    size_t s = BMP_HEADER_LENGTH;
    // Rows keep their order, the three bytes of each pixel are reversed, and the 2 padding bytes
    // that end each row are skipped. The first pixel's bytes at s, s+1, s+2 land in bare[2],
    // bare[1], bare[0].
    for (size_t i = 0; i < size_t(WLT_PHOTO_WIDTH * WLT_PHOTO_HEIGHT); ++i, s += 3) {
        bare[3 * i + 2] = g_decoder.wrote[s];
        bare[3 * i + 1] = g_decoder.wrote[s + 1];
        bare[3 * i] = g_decoder.wrote[s + 2];
        if ((i + 1) % WLT_PHOTO_WIDTH == 0)
            s += 2;
    }
    return bare;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t entries = in.byte() % 3; // WltToBmp only, unpack only, both
    const bool bmpExport = in.byte() & 1;
    const int needed = bmpExport ? FIX_XP_BMP_LENGTH : FIX_XP_BGR_LENGTH;
    // Gives needed-2, needed-1, needed or needed+1, so both sides of the size limit are tried.
    const int capacity = needed - 2 + in.byte() % 4;
    g_decoder = Decoder{};
    g_decoder.results[0] = resultFrom(in);
    g_decoder.results[1] = resultFrom(in);
    g_decoder.bmpBytes = in.u16() % (kWorkLength + 1);
    g_decoder.pixels = in.rest();
    g_decoder.pixelCount = in.restSize();
    const bool viaBmp = entries != 1;
    // At least one entry is set for every value of entries. With both set, the checks below expect
    // WltToBmp to be used and unpack left alone.
    g_unpack_ex = viaBmp ? standInWltToBmp : nullptr;
    g_unpack = entries != 0 ? standInUnpack : nullptr;

    const uint8_t wlt[1024] = {0};
    Canary image{size_t(capacity)};
    const int r = bmpExport ? SDT_Wlt2BmpBuffer(wlt, image.get(), capacity) : SDT_Wlt2Bgr24(wlt, image.get(), capacity);
    if (capacity < needed) {
        FUZZ_CHECK(r == ZZ_PHOTO_ERR_PARAM && g_decoder.calls == 0 && image.untouched(), "small buffer gave %d", r);
        return 0;
    }
    // WltToBmp is asked once whatever it answers; unpack is asked again, with the second vendor
    // code, only when the first answer is not 1. Results of -5 then 1 mean two calls and a final
    // result of 1.
    const int calls = viaBmp || g_decoder.results[0] == 1 ? 1 : 2;
    FUZZ_CHECK(g_decoder.calls == calls, "%d decoder calls, %d expected", g_decoder.calls, calls);
    if (!viaBmp)
        FUZZ_CHECK(g_decoder.vendorCodes[0] == VENDOR_CODE1 && (calls == 1 || g_decoder.vendorCodes[1] == VENDOR_CODE2),
                   "vendor codes");
    const int decoded = g_decoder.results[calls - 1];
    FUZZ_CHECK(r == decoded, "result %d, the decoder said %d", r, decoded);

    const std::vector<uint8_t> bare = expectedBare(viaBmp);
    if (!bmpExport) {
        // Through WltToBmp the image is rearranged whatever the decoder's result.
        if (r == ZZ_PHOTO_OK || viaBmp)
            FUZZ_CHECK(std::memcmp(image.get(), bare.data(), bare.size()) == 0, "bare image");
        FUZZ_CHECK(image.untouched(FIX_XP_BGR_LENGTH), "written past the image");
        return 0;
    }
    if (r != ZZ_PHOTO_OK) {
        FUZZ_CHECK(image.untouched(), "a failed conversion wrote the BMP buffer");
        return 0;
    }
    // The header must be the library's own, even when the decoder wrote other bytes in that place.
    FUZZ_CHECK(std::memcmp(image.get(), g_bmpHeader, BMP_HEADER_LENGTH) == 0, "BMP header");
    const uint8_t* row = image.get() + BMP_HEADER_LENGTH;
    for (int y = 0; y < WLT_PHOTO_HEIGHT; ++y, row += WLT_PHOTO_WIDTH * 3 + 2) {
        for (int x = 0; x < WLT_PHOTO_WIDTH; ++x)
            for (int c = 0; c < 3; ++c)
                FUZZ_CHECK(row[3 * x + c] == bare[size_t(3 * (y * WLT_PHOTO_WIDTH + x) + 2 - c)], "pixel %d,%d", x, y);
        FUZZ_CHECK(row[WLT_PHOTO_WIDTH * 3] == 0xFF && row[WLT_PHOTO_WIDTH * 3 + 1] == 0xFF, "row padding");
    }
    FUZZ_CHECK(image.untouched(FIX_XP_BMP_LENGTH), "written past the BMP image");
    return 0;
}
