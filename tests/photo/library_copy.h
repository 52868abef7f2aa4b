// SPDX-License-Identifier: Apache-2.0
// Private copies of the shared library, each in a directory of its own and loaded with
// RTLD_LOCAL: every copy has its own decoder state and its own log settings, so each test
// can put a different stand-in decoder next to "the library" within one process.
#pragma once

#include "stub_picture.h"
#include "zuzarizez.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace phototest {

namespace fs = std::filesystem;

inline fs::path stubFile(const std::string& name)
{
    return fs::path(ZZ_STUB_DIR) / (name + ".so");
}

inline fs::path searchPathModule()
{
    return fs::path(ZZ_SEARCHPATH_DIR) / "libwlt.so";
}

// True when the loader already holds the module at `path` (loads nothing itself).
inline bool isLoaded(const fs::path& path)
{
    void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h != nullptr)
        dlclose(h);
    return h != nullptr;
}

// How often a regular expression matches in a text.
inline long countMatches(const std::string& text, const std::string& pattern)
{
    std::regex re(pattern);
    return std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator());
}

// A log line of the photo module: level name, tag, the line number, then `message`.
inline std::string photoLine(const std::string& level, const std::string& message)
{
    return "\\[" + level + "\\]\\[ZUZARIZEZ\\]\\[[0-9]+\\]" + message;
}

class LibraryCopy {
public:
    // The library is copied as <temp>/<subdir>/<fileName>; its log (DEBUG and up) goes to
    // <temp>/log.txt, whatever the length of subdir.
    explicit LibraryCopy(const std::string& fileName = "libzuzarizez.so.1", const fs::path& subdir = {})
    {
        char tmpl[] = "/tmp/zzphoto.XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        root_ = tmpl;
        dir_ = root_ / subdir;
        fs::create_directories(dir_);
        library_ = dir_ / fileName;
        fs::copy_file(ZZ_LIBRARY_FILE, library_);
        handle_ = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr)
            throw std::runtime_error(std::string("dlopen of the library copy failed: ") + dlerror());
        bgr24_ = reinterpret_cast<decltype(&SDT_Wlt2Bgr24)>(symbol("SDT_Wlt2Bgr24"));
        bmp_ = reinterpret_cast<decltype(&SDT_Wlt2BmpBuffer)>(symbol("SDT_Wlt2BmpBuffer"));
        auto configLog = reinterpret_cast<decltype(&SDT_ConfigLog)>(symbol("SDT_ConfigLog"));
        configLog(3, ZZ_LOG_FILE, logFile().c_str());
    }
    ~LibraryCopy()
    {
        dlclose(handle_);
        fs::remove_all(root_);
    }
    LibraryCopy(const LibraryCopy&) = delete;
    LibraryCopy& operator=(const LibraryCopy&) = delete;

    const fs::path& library() const { return library_; }
    const fs::path& directory() const { return dir_; }
    fs::path modulePath() const { return dir_ / "libwlt.so"; }

    // Puts a stand-in decoder next to the library as libwlt.so.
    void installModule(const std::string& stubName) const
    {
        fs::copy_file(stubFile(stubName), modulePath(), fs::copy_options::overwrite_existing);
    }

    int bgr24(const unsigned char* wlt, unsigned char* image, int size) const { return bgr24_(wlt, image, size); }
    int bmp(const unsigned char* wlt, unsigned char* image, int size) const { return bmp_(wlt, image, size); }

    std::string log() const
    {
        std::ifstream in(logFile(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    fs::path logFile() const { return root_ / "log.txt"; }
    void* symbol(const char* name) const
    {
        void* s = dlsym(handle_, name);
        if (s == nullptr)
            throw std::runtime_error(std::string("library copy lacks ") + name);
        return s;
    }

    fs::path root_, dir_, library_;
    void* handle_ = nullptr;
    decltype(&SDT_Wlt2Bgr24) bgr24_ = nullptr;
    decltype(&SDT_Wlt2BmpBuffer) bmp_ = nullptr;
};

// A stand-in decoder held open by the test, to read its counters and set its result. The
// library's own dlopen of the same file gets this very instance.
class StubModule {
public:
    explicit StubModule(const fs::path& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr)
            throw std::runtime_error(std::string("dlopen of the stand-in failed: ") + dlerror());
    }
    ~StubModule() { dlclose(handle_); }
    StubModule(const StubModule&) = delete;
    StubModule& operator=(const StubModule&) = delete;

    int bmpCalls() const { return call<int (*)()>("wltstub_bmp_calls")(); }
    int unpackCalls() const { return call<int (*)()>("wltstub_unpack_calls")(); }
    std::vector<int> vendorCodes() const
    {
        std::vector<int> codes;
        for (int i = 0; i < unpackCalls(); ++i)
            codes.push_back(call<int (*)(int)>("wltstub_vendor_code")(i));
        return codes;
    }
    // What every entry returns from now on (1 at first).
    void setResult(int result) const { call<void (*)(int)>("wltstub_set_result")(result); }

private:
    template <typename Fn>
    Fn call(const char* name) const
    {
        void* s = dlsym(handle_, name);
        if (s == nullptr)
            throw std::runtime_error(std::string("stand-in lacks ") + name);
        return reinterpret_cast<Fn>(s);
    }
    void* handle_;
};

// A photo block; the stand-ins draw from its first byte.
inline std::vector<unsigned char> photoBlock(unsigned char seed)
{
    std::vector<unsigned char> block(1024, 0x33);
    block[0] = seed;
    return block;
}

// The stand-ins' picture as a bare image: red, green, blue.
inline std::vector<unsigned char> stubBare(unsigned char seed)
{
    std::vector<unsigned char> image(ZZ_PHOTO_BGR_SIZE);
    for (int p = 0; p < STUB_PIXELS; ++p) {
        image[3 * p] = stubColour(seed, p, STUB_RED);
        image[3 * p + 1] = stubColour(seed, p, STUB_GREEN);
        image[3 * p + 2] = stubColour(seed, p, STUB_BLUE);
    }
    return image;
}

} // namespace phototest
