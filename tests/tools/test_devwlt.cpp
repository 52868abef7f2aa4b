// SPDX-License-Identifier: Apache-2.0
// The development decoder must never pass for the real one: its pictures carry the word
// SAMPLE and it says on standard error what it is.
#include "sample_mark.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using WltToBmp = int (*)(char*, char*);

namespace fs = std::filesystem;

// Each test loads a private copy of the module: a module instance of its own, with its own
// "said it already" state, whatever ran before in this process.
class DevDecoder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zzdevwlt.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::copy_file(ZZ_DEVWLT_FILE, dir_ / "libwlt.so");
        module_ = dlopen((dir_ / "libwlt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        decode_ = reinterpret_cast<WltToBmp>(dlsym(module_, "WltToBmp"));
        ASSERT_NE(decode_, nullptr);
    }
    void TearDown() override
    {
        if (module_ != nullptr)
            dlclose(module_);
        fs::remove_all(dir_);
    }
    std::vector<unsigned char> decode(unsigned char seed)
    {
        std::vector<char> wlt(1024, char(seed));
        std::vector<unsigned char> bmp(54 + 126 * 308);
        EXPECT_EQ(decode_(wlt.data(), reinterpret_cast<char*>(bmp.data())), 1);
        return bmp;
    }

    fs::path dir_;
    void* module_ = nullptr;
    WltToBmp decode_ = nullptr;
};

TEST_F(DevDecoder, DrawsTheWordSampleAcrossEveryPicture)
{
    for (unsigned char seed : {0x00, 0x5A, 0xFF}) {
        const std::vector<unsigned char> bmp = decode(seed);
        int marked = 0;
        for (int y = 0; y < devwlt::kPictureHeight; ++y) {
            for (int x = 0; x < devwlt::kPictureWidth; ++x) {
                const unsigned char* p =
                    bmp.data() + 54 + (devwlt::kPictureHeight - 1 - y) * 308 + 3 * x; // BGR, bottom row first
                const bool red = p[2] == devwlt::kMarkRed && p[1] == devwlt::kMarkGreen && p[0] == devwlt::kMarkBlue;
                ASSERT_EQ(red, devwlt::inSampleMark(x, y)) << "seed " << int(seed) << " pixel " << x << "," << y;
                marked += red;
            }
        }
        // Six letters of 5 x 7 cells at 3 x 3 pixels: a word, not a stray pixel.
        EXPECT_GT(marked, 6 * 10 * 9) << "seed " << int(seed);
    }
}

TEST_F(DevDecoder, SaysOnStandardErrorThatItIsNotTheRealDecoder)
{
    ::testing::internal::CaptureStderr();
    decode(1);
    decode(2);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("not the real photo decoder"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once, not at every picture: " << said;
}

} // namespace
