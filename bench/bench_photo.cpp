// SPDX-License-Identifier: Apache-2.0
// Cost of the two photo conversions over a stand-in decoder, against the decoder alone:
// the difference is the library's share (one allocation and the pixel rearrangement). The
// three take turns in each run and the share is the median of each run's own difference:
// timed one after the other, a change of load between them made the share swing from
// below zero to twice its size.
#include "bench_stats.h"
#include "figure.h"
#include "zuzarizez.h"

#include <cstdio>
#include <dlfcn.h>
#include <vector>

namespace {

constexpr int BATCH = 200; // conversions per timed run
constexpr int RUNS = 51;

double nsPerImage(double medianBatchMs)
{
    return medianBatchMs * 1e6 / BATCH;
}

} // namespace

int main()
{
    // The same stand-in the library opens by its bare name through this program's RUNPATH.
    void* module = dlopen(ZZ_BENCH_MODULE, RTLD_NOW);
    auto wltToBmp = module ? reinterpret_cast<int (*)(char*, char*)>(dlsym(module, "WltToBmp")) : nullptr;
    if (wltToBmp == nullptr) {
        std::fprintf(stderr, "stand-in decoder %s not usable\n", ZZ_BENCH_MODULE);
        return 1;
    }

    std::vector<unsigned char> photo(1024, 0x42);
    std::vector<char> work(ZZ_PHOTO_BMP_SIZE + 1024);
    std::vector<unsigned char> bare(ZZ_PHOTO_BGR_SIZE);
    std::vector<unsigned char> bmp(ZZ_PHOTO_BMP_SIZE);
    int failures = 0;
    // Loads the decoder once, outside the timing.
    failures += SDT_Wlt2Bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE) != ZZ_PHOTO_OK;

    const std::vector<double> m = zzbench::medianMsEachAndOverFirst(
        RUNS, {[&] {
                   for (int i = 0; i < BATCH; ++i)
                       failures += wltToBmp(reinterpret_cast<char*>(photo.data()), work.data()) != 1;
               },
               [&] {
                   for (int i = 0; i < BATCH; ++i)
                       failures += SDT_Wlt2Bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE) != ZZ_PHOTO_OK;
               },
               [&] {
                   for (int i = 0; i < BATCH; ++i)
                       failures += SDT_Wlt2BmpBuffer(photo.data(), bmp.data(), ZZ_PHOTO_BMP_SIZE) != ZZ_PHOTO_OK;
               }});
    const double alone = m[0], toBare = m[1], toBmp = m[2], bareOver = m[3], bmpOver = m[4];

    std::printf("photo, median of %d runs of %d images each, taking turns (stand-in decoder via WltToBmp):\n", RUNS,
                BATCH);
    std::printf("  decoder alone          %8.0f ns/image\n", nsPerImage(alone));
    std::printf("  SDT_Wlt2Bgr24          %8.0f ns/image (+%.0f over the decoder)\n", nsPerImage(toBare),
                nsPerImage(bareOver));
    std::printf("  SDT_Wlt2BmpBuffer      %8.0f ns/image (+%.0f over the decoder)\n", nsPerImage(toBmp),
                nsPerImage(bmpOver));
    std::printf("  %d failed\n", failures);
    zzbench::figure("photo: stand-in decoder alone", nsPerImage(alone), "ns/image");
    zzbench::figure("photo: SDT_Wlt2Bgr24", nsPerImage(toBare), "ns/image");
    zzbench::figure("photo: SDT_Wlt2BmpBuffer", nsPerImage(toBmp), "ns/image");
    zzbench::figure("photo: SDT_Wlt2Bgr24 over the decoder", nsPerImage(bareOver), "ns/image");
    zzbench::figure("photo: SDT_Wlt2BmpBuffer over the decoder", nsPerImage(bmpOver), "ns/image");
    dlclose(module);
    return failures == 0 ? 0 : 1;
}
