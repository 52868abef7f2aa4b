// SPDX-License-Identifier: Apache-2.0
// Finding and opening the photo decoder module.
#include "photo/wltmodule.h"
#include "support/logprintf.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

void* g_libhandle = nullptr;
WltToBmpFn g_unpack_ex = nullptr;
UnpackFn g_unpack = nullptr;

namespace {

constexpr const char* TAG = "ZUZARIZEZ";
constexpr const char* LIBRARY_FILE = "zuzarizez.so";
constexpr const char* MODULE_FILE = "libwlt.so";
constexpr size_t PATH_BUFFER = 1024;

// Two threads making the first conversion at once would otherwise both write the state.
std::mutex g_loadMutex;

} // namespace

int loadWltModule()
{
    std::lock_guard<std::mutex> lock(g_loadMutex);
    if (g_unpack != nullptr || g_unpack_ex != nullptr)
        return 1;

    // A hidden symbol of our own: an exported one could be interposed by the host program,
    // and dladdr would then name the program instead of this library.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&loadWltModule), &self) == 0 || self.dli_fname == nullptr) {
        XLogPrintf(6, TAG, "[%d]: dladdr failed\n", __LINE__);
        return 0;
    }

    // Running from the library's own file: the decoder is looked for in that directory
    // only. Otherwise (linked statically into a program) the loader's search finds it.
    // Only the file name counts: a directory such as ".../zuzarizez.so.d/" says nothing
    // about which file this code was loaded from.
    char path[PATH_BUFFER];
    const char* moduleName = MODULE_FILE;
    const char* slash = strrchr(self.dli_fname, '/');
    const char* fileName = slash != nullptr ? slash + 1 : self.dli_fname;
    if (strstr(fileName, LIBRARY_FILE) != nullptr) {
        const int length = snprintf(path, sizeof path, "%s", self.dli_fname);
        if (length < 0 || size_t(length) >= sizeof path) {
            XLogPrintf(6, TAG, "[%d]: library path too long (%d bytes, at most %zu)\n", __LINE__, length,
                       sizeof path - 1);
            return 0;
        }
        XLogPrintf(3, TAG, "[%d]:zuzarizez.so path=%s\n", __LINE__, path);
        // The decoder takes the place of the library's file name, whatever that name is
        // (libzuzarizez.so.1 included).
        const int directory = int(fileName - self.dli_fname);
        const int written = slash != nullptr
                                ? snprintf(path, sizeof path, "%.*s%s", directory, self.dli_fname, MODULE_FILE)
                                : snprintf(path, sizeof path, "./%s", MODULE_FILE);
        if (written < 0 || size_t(written) >= sizeof path) {
            XLogPrintf(6, TAG, "[%d]: module path too long (%d bytes, at most %zu)\n", __LINE__, written,
                       sizeof path - 1);
            return 0;
        }
        XLogPrintf(3, TAG, "[%d]: libwlt.so path:%s\n", __LINE__, path);
        moduleName = path;
    }

    g_libhandle = dlopen(moduleName, RTLD_LAZY);
    if (g_libhandle == nullptr) {
        XLogPrintf(6, TAG, "[%d]: %s\n", __LINE__, dlerror());
        return 0;
    }

    g_unpack_ex = reinterpret_cast<WltToBmpFn>(dlsym(g_libhandle, "WltToBmp"));
    g_unpack = reinterpret_cast<UnpackFn>(dlsym(g_libhandle, "unpack"));
    if (g_unpack == nullptr) // a decoder built as C++ without extern "C"
        g_unpack = reinterpret_cast<UnpackFn>(dlsym(g_libhandle, "_Z6unpackPcS_i"));
    if (g_unpack_ex != nullptr || g_unpack != nullptr)
        return 1;

    perror("api call dlsym failed\n");
    dlclose(g_libhandle);
    g_libhandle = nullptr;
    return 0;
}
