// SPDX-License-Identifier: Apache-2.0
// The two conversions: size limits, the BMP layout, and how the two images relate.
#include "library_copy.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace phototest;

namespace {

constexpr int BMP_HEADER = 54;
// 102 pixels of 3 bytes make 306, rounded up to a multiple of 4 as BMP requires: 2 bytes of
// padding per row.
constexpr int BMP_ROW = 308;
constexpr unsigned char SEED = 0x5A;
const std::string BMP_ERROR_LINE = "Error: NULL == wltData || NULL == imageData || cbImageData < 102*126*3\n";

// Stores the low bytes of value, least significant first, whatever the host's byte order: 38862 is
// 0x97CE, so four bytes at offset 2 become CE 97 00 00. The range must lie inside v, since
// operator[] does not check it.
void put(std::vector<unsigned char>& v, int offset, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        v[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Fields not set here stay zero, among them compression and image size, and the comparison demands
// those zeros too.
std::vector<unsigned char> expectedBmpHeader()
{
    std::vector<unsigned char> h(BMP_HEADER, 0);
    h[0] = 'B';
    h[1] = 'M';
    // The file size: 54 + 126 * 308 = 38862.
    put(h, 2, 38862, 4);
    put(h, 10, 54, 4);
    put(h, 14, 40, 4);
    put(h, 18, 102, 4);
    // A positive height tells BMP readers that the bottom row comes first. The pixel checks below
    // expect both images to hold their rows in the same order, with no flip.
    put(h, 22, 126, 4);
    put(h, 26, 1, 2);
    put(h, 28, 24, 2);
    return h;
}

TEST(PhotoLimits, BareImageNeedsFullSizeAndRefusesWithoutTouchingTheModule)
{
    LibraryCopy lib;
    lib.installModule("wltstub_bmp");
    const auto photo = photoBlock(SEED);

    // One byte short, the largest size that must still be refused.
    std::vector<unsigned char> small(ZZ_PHOTO_BGR_SIZE - 1, 0x11);
    EXPECT_EQ(lib.bgr24(photo.data(), small.data(), static_cast<int>(small.size())), ZZ_PHOTO_ERR_PARAM);
    EXPECT_EQ(small, std::vector<unsigned char>(small.size(), 0x11));
    EXPECT_EQ(countMatches(lib.log(), photoLine("ERROR", ": param is error\n")), 1);
    // The size check has to come before the module is opened. This must be asked before the
    // successful call below, which loads the module.
    EXPECT_FALSE(isLoaded(lib.modulePath()));

    std::vector<unsigned char> exact(ZZ_PHOTO_BGR_SIZE); // exact: a write past it trips ASan
    EXPECT_EQ(lib.bgr24(photo.data(), exact.data(), static_cast<int>(exact.size())), ZZ_PHOTO_OK);
    EXPECT_EQ(exact, stubBare(SEED));
}

TEST(PhotoLimits, BmpImageNeedsFullSizeAndSaysSoOnStandardOutput)
{
    LibraryCopy lib;
    lib.installModule("wltstub_bmp");
    const auto photo = photoBlock(SEED);

    std::vector<unsigned char> small(ZZ_PHOTO_BMP_SIZE - 1, 0x11);
    testing::internal::CaptureStdout();
    // The result is kept and checked after the capture ends, so that a failure message does not
    // land in the captured text.
    const int refused = lib.bmp(photo.data(), small.data(), static_cast<int>(small.size()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), BMP_ERROR_LINE);
    EXPECT_EQ(refused, ZZ_PHOTO_ERR_PARAM);
    EXPECT_EQ(small, std::vector<unsigned char>(small.size(), 0x11));
    EXPECT_FALSE(isLoaded(lib.modulePath()));

    std::vector<unsigned char> exact(ZZ_PHOTO_BMP_SIZE);
    EXPECT_EQ(lib.bmp(photo.data(), exact.data(), static_cast<int>(exact.size())), ZZ_PHOTO_OK);
}

TEST(PhotoLimits, NullPointersAreRefused)
{
    LibraryCopy lib;
    lib.installModule("wltstub_bmp");
    const auto photo = photoBlock(SEED);
    std::vector<unsigned char> image(ZZ_PHOTO_BMP_SIZE);

    EXPECT_EQ(lib.bgr24(nullptr, image.data(), ZZ_PHOTO_BGR_SIZE), ZZ_PHOTO_ERR_PARAM);
    EXPECT_EQ(lib.bgr24(photo.data(), nullptr, ZZ_PHOTO_BGR_SIZE), ZZ_PHOTO_ERR_PARAM);
    testing::internal::CaptureStdout();
    EXPECT_EQ(lib.bmp(nullptr, image.data(), ZZ_PHOTO_BMP_SIZE), ZZ_PHOTO_ERR_PARAM);
    EXPECT_EQ(lib.bmp(photo.data(), nullptr, ZZ_PHOTO_BMP_SIZE), ZZ_PHOTO_ERR_PARAM);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), BMP_ERROR_LINE + BMP_ERROR_LINE);
    // Four calls were refused, but only the two bare ones write this log line; the BMP ones print
    // to standard output instead.
    EXPECT_EQ(countMatches(lib.log(), photoLine("ERROR", ": param is error\n")), 2);
    EXPECT_FALSE(isLoaded(lib.modulePath()));
}

// Whichever entry the module offers, the two images come out the same.
class PhotoImages : public testing::TestWithParam<const char*> {
protected:
    // Runs before each test on a fresh fixture, so each has its own library copy. A failed ASSERT
    // here keeps the test body from running on images that were never filled.
    void SetUp() override
    {
        lib.installModule(GetParam());
        ASSERT_EQ(lib.bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE), ZZ_PHOTO_OK);
        ASSERT_EQ(lib.bmp(photo.data(), bmp.data(), ZZ_PHOTO_BMP_SIZE), ZZ_PHOTO_OK);
    }
    LibraryCopy lib;
    std::vector<unsigned char> photo = photoBlock(SEED);
    // The size is given in parentheses because braces would take it as the value of a single
    // element.
    std::vector<unsigned char> bare = std::vector<unsigned char>(ZZ_PHOTO_BGR_SIZE);
    std::vector<unsigned char> bmp = std::vector<unsigned char>(ZZ_PHOTO_BMP_SIZE);
};

TEST_P(PhotoImages, BmpHasTheFixedHeaderThenRowsPaddedWithFF)
{
    // Compared as a whole, so a wrong byte in a field that should be zero fails as well.
    EXPECT_EQ(std::vector<unsigned char>(bmp.begin(), bmp.begin() + BMP_HEADER), expectedBmpHeader());
    // The end of the first row and of the last.
    EXPECT_EQ(bmp[360], 0xFF);
    // Byte 361 is 54 + 307. For the last row, 54 + 125 * 308 + 306 gives 38860.
    EXPECT_EQ(bmp[361], 0xFF);
    EXPECT_EQ(bmp[38860], 0xFF);
    EXPECT_EQ(bmp[38861], 0xFF);
    for (int row = 0; row < STUB_HEIGHT; ++row) {
        const unsigned char* r = bmp.data() + BMP_HEADER + row * BMP_ROW;
        ASSERT_EQ(r[306], 0xFF) << "row " << row;
        ASSERT_EQ(r[307], 0xFF) << "row " << row;
        for (int x = 0; x < STUB_WIDTH; ++x) {
            // Pixels are numbered without padding, while r steps by padded rows. ASSERT stops at
            // the first wrong pixel instead of reporting thousands.
            const int p = row * STUB_WIDTH + x;
            ASSERT_EQ(r[3 * x], stubColour(SEED, p, STUB_BLUE)) << "pixel " << p;
            ASSERT_EQ(r[3 * x + 1], stubColour(SEED, p, STUB_GREEN)) << "pixel " << p;
            ASSERT_EQ(r[3 * x + 2], stubColour(SEED, p, STUB_RED)) << "pixel " << p;
        }
    }
}

TEST_P(PhotoImages, BareImageHoldsEachBmpPixelReversed)
{
    EXPECT_EQ(bare, stubBare(SEED));
    for (int p = 0; p < STUB_PIXELS; ++p) {
        // Pixel 103 is row 1, column 1, so it starts at 54 + 308 + 3 = 365 in the BMP and at 309
        // in the bare image.
        const unsigned char* inBmp = bmp.data() + BMP_HEADER + (p / STUB_WIDTH) * BMP_ROW + 3 * (p % STUB_WIDTH);
        ASSERT_EQ(bare[3 * p], inBmp[2]) << "pixel " << p;
        ASSERT_EQ(bare[3 * p + 1], inBmp[1]) << "pixel " << p;
        ASSERT_EQ(bare[3 * p + 2], inBmp[0]) << "pixel " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(ByEntry, PhotoImages, testing::Values("wltstub_bmp", "wltstub_unpack"));

// The module's failure code comes back unchanged. Through WltToBmp the bare image is
// written regardless; the BMP image is written only on success.
struct Failure {
    const char* stub;
    int code;
    // When false, the content of the bare buffer is left unchecked.
    bool bareWritten;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Failure; otherwise
// the parameter is printed as raw bytes.
void PrintTo(const Failure& f, std::ostream* os)
{
    *os << f.stub << " returning " << f.code;
}

class PhotoFailure : public testing::TestWithParam<Failure> {};

TEST_P(PhotoFailure, ModuleCodeIsPassedThroughAndBmpLeftUntouched)
{
    const Failure& f = GetParam();
    LibraryCopy lib;
    lib.installModule(f.stub);
    // Opened after the file is in place and before the first conversion, so the library gets this
    // instance with the result already set.
    StubModule stub(lib.modulePath());
    stub.setResult(f.code);
    const auto photo = photoBlock(SEED);

    std::vector<unsigned char> bare(ZZ_PHOTO_BGR_SIZE, 0x11);
    EXPECT_EQ(lib.bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE), f.code);
    if (f.bareWritten) {
        EXPECT_EQ(bare, stubBare(SEED));
    }
    std::vector<unsigned char> bmp(ZZ_PHOTO_BMP_SIZE, 0x11);
    EXPECT_EQ(lib.bmp(photo.data(), bmp.data(), ZZ_PHOTO_BMP_SIZE), f.code);
    EXPECT_EQ(bmp, std::vector<unsigned char>(ZZ_PHOTO_BMP_SIZE, 0x11));
    // One line from each of the two calls.
    EXPECT_EQ(countMatches(lib.log(), photoLine("ERROR", ": return error code: " + std::to_string(f.code) + "\n")), 2);
}

INSTANTIATE_TEST_SUITE_P(ByEntry, PhotoFailure,
                         testing::Values(Failure{"wltstub_bmp", -3, true}, Failure{"wltstub_unpack", -7, false},
                                         Failure{"wltstub_unpack", 0, false}),
                         [](const testing::TestParamInfo<Failure>& info) {
                             // Test names may not contain a minus sign, so -3 becomes
                             // wltstub_bmp_minus3 and 0 becomes wltstub_unpack_0.
                             return std::string(info.param.stub) + "_" + (info.param.code < 0 ? "minus" : "") +
                                    std::to_string(std::abs(info.param.code));
                         });

} // namespace
