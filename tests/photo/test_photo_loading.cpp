// SPDX-License-Identifier: Apache-2.0
// Finding the decoder module, choosing its entry, and the vendor codes.
#include "library_copy.h"
#include "photo/vendor_codes.h"

#include <cstdlib>
#include <cstring>

using namespace phototest;

namespace {

constexpr unsigned char SEED = 0xA7;

// Which entry the library calls, for each set of entries a module may offer.
struct EntryCase {
    const char* stub;
    // Calls made by one conversion; the test doubles the number after its second.
    int bmpCalls;
    std::vector<int> vendorCodes; // of the unpack calls, in order
    // Log texts in the order in which they must appear, one for each decoder call.
    std::vector<const char*> decodeLines;
};

void PrintTo(const EntryCase& c, std::ostream* os)
{
    *os << c.stub;
}

class PhotoEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(PhotoEntry, LibraryCallsTheExpectedEntryAndKeepsTheModule)
{
    const EntryCase& c = GetParam();
    LibraryCopy lib;
    lib.installModule(c.stub);
    // Holding the module open keeps its counters alive and shared with the library for the whole
    // test.
    StubModule stub(lib.modulePath());
    const auto photo = photoBlock(SEED);

    std::vector<unsigned char> bare(ZZ_PHOTO_BGR_SIZE);
    ASSERT_EQ(lib.bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE), ZZ_PHOTO_OK);
    EXPECT_EQ(bare, stubBare(SEED));
    EXPECT_EQ(stub.bmpCalls(), c.bmpCalls);
    // Compares the whole list, so order, number and values of the unpack calls must all agree.
    EXPECT_EQ(stub.vendorCodes(), c.vendorCodes);

    const std::string log = lib.log();
    EXPECT_EQ(countMatches(log, photoLine("DEBUG", ":\n")), 1);
    // Joins the expected lines into one pattern that allows other text between them, which fixes
    // their order. [\s\S] is used because a dot does not match a line break. The last one swallows
    // the rest of the log, so a full match counts as 1.
    std::string decode;
    for (const char* line : c.decodeLines)
        decode += photoLine("DEBUG", std::string(": ") + line + "\n") + "[\\s\\S]*";
    EXPECT_EQ(countMatches(log, decode), 1) << log;
    // The pattern above would let extra decode lines pass; this count rules them out. The class
    // after "decode" takes in the plain form as well as ex1 and ex2.
    EXPECT_EQ(countMatches(log, photoLine("DEBUG", ": start decode[ a-z0-9]*\n")),
              static_cast<long>(c.decodeLines.size()));

    // A second conversion reuses the module: no second search, the same entry again.
    std::vector<unsigned char> bmp(ZZ_PHOTO_BMP_SIZE);
    ASSERT_EQ(lib.bmp(photo.data(), bmp.data(), ZZ_PHOTO_BMP_SIZE), ZZ_PHOTO_OK);
    EXPECT_EQ(stub.bmpCalls(), 2 * c.bmpCalls);
    // With wltstub_vendor this is 4: the second conversion starts again with the first vendor code
    // and does not remember which one worked.
    EXPECT_EQ(stub.unpackCalls(), 2 * static_cast<int>(c.vendorCodes.size()));
    EXPECT_EQ(countMatches(lib.log(), photoLine("DEBUG", ":zuzarizez.so path=")), 1);
}

// With both entries on offer the BMP entry is used and unpack is not called. An unpack entry gets
// the second vendor code only if the first one fails, as wltstub_vendor shows.
INSTANTIATE_TEST_SUITE_P(
    ByModule, PhotoEntry,
    testing::Values(EntryCase{"wltstub_bmp", 1, {}, {"start decode ex2"}},
                    EntryCase{"wltstub_unpack", 0, {VENDOR_CODE1}, {"start decode"}},
                    EntryCase{"wltstub_mangled", 0, {VENDOR_CODE1}, {"start decode"}},
                    EntryCase{"wltstub_both", 1, {}, {"start decode ex2"}},
                    EntryCase{"wltstub_vendor", 0, {VENDOR_CODE1, VENDOR_CODE2}, {"start decode", "start decode ex1"}}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.stub); });

TEST(PhotoModule, UnpackFailingBothTimesIsCalledExactlyTwice)
{
    LibraryCopy lib;
    lib.installModule("wltstub_unpack");
    StubModule stub(lib.modulePath());
    stub.setResult(-9);
    const auto photo = photoBlock(SEED);
    std::vector<unsigned char> bare(ZZ_PHOTO_BGR_SIZE);

    EXPECT_EQ(lib.bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE), -9);
    // Exactly these two codes in this order, with no third attempt and no return to the first.
    EXPECT_EQ(stub.vendorCodes(), (std::vector<int>{VENDOR_CODE1, VENDOR_CODE2}));
}

TEST(PhotoModule, MissingModuleGives101AndIsPickedUpOnceInstalled)
{
    LibraryCopy lib;
    const auto photo = photoBlock(SEED);
    std::vector<unsigned char> bare(ZZ_PHOTO_BGR_SIZE);
    std::vector<unsigned char> bmp(ZZ_PHOTO_BMP_SIZE, 0x11);

    EXPECT_EQ(lib.bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE), ZZ_PHOTO_ERR_MODULE);
    EXPECT_EQ(lib.bmp(photo.data(), bmp.data(), ZZ_PHOTO_BMP_SIZE), ZZ_PHOTO_ERR_MODULE);
    // The log check that follows expects two loader errors, so the second call must have searched
    // again.
    EXPECT_EQ(bmp, std::vector<unsigned char>(ZZ_PHOTO_BMP_SIZE, 0x11));
    // The loader's own text, naming the file it could not open.
    EXPECT_EQ(countMatches(lib.log(), photoLine("ERROR", ": [^\n]*" + lib.modulePath().string() + "[^\n]*\n")), 2);

    // The same library copy must now succeed: the earlier failure may not be remembered.
    lib.installModule("wltstub_unpack");
    EXPECT_EQ(lib.bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE), ZZ_PHOTO_OK);
    EXPECT_EQ(bare, stubBare(SEED));
}

TEST(PhotoModule, ModuleWithoutEitherEntryIsClosedAndLookedForAgain)
{
    LibraryCopy lib;
    lib.installModule("wltstub_none");
    const auto photo = photoBlock(SEED);
    std::vector<unsigned char> bare(ZZ_PHOTO_BGR_SIZE);

    testing::internal::CaptureStderr();
    const int result = lib.bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, ZZ_PHOTO_ERR_MODULE);
    // rfind with position 0 can match only at the start, so this is a prefix test; the text after
    // the colon is left open.
    EXPECT_EQ(err.rfind("api call dlsym failed\n: ", 0), 0u) << err;
    // If the module stayed loaded, the loader could hand back this old instance for the same path,
    // and overwriting the file below would change code still mapped in the process.
    EXPECT_FALSE(isLoaded(lib.modulePath()));

    lib.installModule("wltstub_bmp");
    EXPECT_EQ(lib.bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE), ZZ_PHOTO_OK);
}

// Whatever the library's file is called, as long as it holds "zuzarizez.so", the module
// is looked for in the same directory under the name libwlt.so.
class PhotoModulePath : public testing::TestWithParam<const char*> {};

// Uses plain find instead of a regular expression, so the dots in the paths are taken literally.
// The two messages differ in spacing and punctuation around the path, and both are matched
// exactly.
TEST_P(PhotoModulePath, ModuleIsLookedForNextToTheLibrary)
{
    LibraryCopy lib(GetParam());
    lib.installModule("wltstub_bmp");
    const auto photo = photoBlock(SEED);
    std::vector<unsigned char> bare(ZZ_PHOTO_BGR_SIZE);

    EXPECT_EQ(lib.bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE), ZZ_PHOTO_OK);
    const std::string log = lib.log();
    EXPECT_NE(log.find("]:zuzarizez.so path=" + lib.library().string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]: libwlt.so path:" + lib.modulePath().string() + "\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(LibraryNames, PhotoModulePath,
                         testing::Values("zuzarizez.so", "libzuzarizez.so", "libzuzarizez.so.1",
                                         "libzuzarizez.so.1.0.0"));

// ctest puts a stand-in named libwlt.so on LD_LIBRARY_PATH for this program.
void expectSearchPathModule()
{
    const char* path = getenv("LD_LIBRARY_PATH");
    // ASSERT leaves only this helper, so the calling test still runs on after a failure. The
    // loader reads the variable when the program starts, which is why it must be set from outside
    // and not by the test.
    ASSERT_TRUE(path != nullptr && strstr(path, ZZ_SEARCHPATH_DIR) != nullptr)
        << "run through ctest, which sets LD_LIBRARY_PATH=" ZZ_SEARCHPATH_DIR;
}

TEST(PhotoModule, NoModuleNextToTheLibraryIgnoresTheSearchPath)
{
    expectSearchPathModule();
    // Opened by its full path, only to read the counters.
    StubModule onSearchPath(searchPathModule());
    LibraryCopy lib;
    const auto photo = photoBlock(SEED);
    std::vector<unsigned char> bare(ZZ_PHOTO_BGR_SIZE);

    // A full path that cannot be opened is an error; the library must not fall back to the bare
    // name, although the loader could find that.
    EXPECT_EQ(lib.bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE), ZZ_PHOTO_ERR_MODULE);
    EXPECT_EQ(onSearchPath.bmpCalls() + onSearchPath.unpackCalls(), 0);
}

TEST(PhotoModule, LibraryUnderAnotherNameOpensTheBareNameThroughTheSearchPath)
{
    expectSearchPathModule();
    StubModule onSearchPath(searchPathModule());
    // The instance may carry counts from earlier tests, so only the increase is checked.
    const int before = onSearchPath.bmpCalls();
    // This name does not contain "zuzarizez.so", so the library has no directory to derive and
    // leaves the search to the loader.
    LibraryCopy lib("libzz-photo-copy.so");
    lib.installModule("wltstub_unpack"); // next to it, and not to be used
    const auto photo = photoBlock(SEED);
    std::vector<unsigned char> bare(ZZ_PHOTO_BGR_SIZE);

    EXPECT_EQ(lib.bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE), ZZ_PHOTO_OK);
    EXPECT_EQ(onSearchPath.bmpCalls(), before + 1);
    EXPECT_FALSE(isLoaded(lib.modulePath()));
    // Neither of the two path messages may appear, since no path was worked out.
    EXPECT_EQ(countMatches(lib.log(), "path[=:]"), 0);
}

TEST(PhotoModule, LibraryNameInADirectoryNameDoesNotCount)
{
    // A directory named like the library, and a one-letter file name at the very end of the
    // path buffer: only the file name decides where the decoder is looked for.
    expectSearchPathModule();
    StubModule onSearchPath(searchPathModule());
    const int before = onSearchPath.bmpCalls();
    fs::path deep;
    // Each name stays under the usual limit of 255 characters. The path adds up to 19 for the
    // temporary directory, 4 * 246, 15 for "/zuzarizez.so.d" and 2 for "/z", 1020 in all.
    for (int i = 0; i < 4; ++i)
        deep /= std::string(245, static_cast<char>('a' + i));
    LibraryCopy lib("z", deep / "zuzarizez.so.d");
    ASSERT_EQ(lib.library().string().size(), 1020u); // "libwlt.so" after its last '/' would not fit
    lib.installModule("wltstub_unpack");
    const auto photo = photoBlock(SEED);
    std::vector<unsigned char> bare(ZZ_PHOTO_BGR_SIZE);

    EXPECT_EQ(lib.bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE), ZZ_PHOTO_OK);
    // The increase shows that the match inside the directory name was ignored and the search path
    // used.
    EXPECT_EQ(onSearchPath.bmpCalls(), before + 1);
    EXPECT_FALSE(isLoaded(lib.modulePath()));
}

TEST(PhotoModule, LibraryPathTooLongForItsBufferIsRefused)
{
    // Directory names of 200 characters, deep enough that the library's path passes 1023.
    fs::path deep;
    // 19 + 5 * 201 + 18 for the slash and file name gives 1042 characters.
    for (int i = 0; i < 5; ++i)
        deep /= std::string(200, static_cast<char>('a' + i));
    LibraryCopy lib("libzuzarizez.so.1", deep);
    ASSERT_GT(lib.library().string().size(), 1023u);
    lib.installModule("wltstub_bmp");
    const auto photo = photoBlock(SEED);
    std::vector<unsigned char> bare(ZZ_PHOTO_BGR_SIZE);

    // The file name does match here, so the overlong path must end in an error, neither cut short
    // nor replaced by a lookup of the bare name.
    EXPECT_EQ(lib.bgr24(photo.data(), bare.data(), ZZ_PHOTO_BGR_SIZE), ZZ_PHOTO_ERR_MODULE);
    EXPECT_EQ(countMatches(lib.log(), photoLine("ERROR", ": library path too long")), 1);
    EXPECT_FALSE(isLoaded(lib.modulePath()));
}

} // namespace
