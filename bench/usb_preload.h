// SPDX-License-Identifier: Apache-2.0
// Benchmarks over emulated USB devices: libusb only sees them under the umockdev preload.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace zzbench {

// Starts this program again under the preload unless it already runs under it.
inline void ensureUsbPreload(char** argv)
{
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "umockdev") != nullptr)
        return;
    std::string value = "libumockdev-preload.so.0";
    if (preload != nullptr && *preload != '\0')
        value = std::string(preload) + ":" + value; // a sanitizer runtime must stay first
    setenv("LD_PRELOAD", value.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    std::exit(1);
}

} // namespace zzbench
