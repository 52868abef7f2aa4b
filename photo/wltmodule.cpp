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
    char path[PATH_BUFFER];
    const char* moduleName = MODULE_FILE;
    if (strstr(self.dli_fname, LIBRARY_FILE) != nullptr) {
        size_t length = strlen(self.dli_fname);
        if (length >= sizeof path) {
            XLogPrintf(6, TAG, "[%d]: library path too long (%zu bytes, at most %zu)\n", __LINE__,
                       length, sizeof path - 1);
            return 0;
        }
        memcpy(path, self.dli_fname, length + 1);
        XLogPrintf(3, TAG, "[%d]:zuzarizez.so path=%s\n", __LINE__, path);
        // The decoder takes the place of the library's file name, whatever that name is
        // (libzuzarizez.so.1 included). The name holds "zuzarizez.so", so it is longer than
        // "./" + "libwlt.so" and the module path always fits where the library path did.
        char* slash = strrchr(path, '/');
        if (slash != nullptr)
            strcpy(slash + 1, MODULE_FILE);
        else
            snprintf(path, sizeof path, "./%s", MODULE_FILE);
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
