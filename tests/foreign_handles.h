// SPDX-License-Identifier: Apache-2.0
// Values a caller may pass where a handle belongs that are no handle of the library's:
// every export must refuse them as it refuses a closed handle, without reading through them.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

struct ForeignHandle {
    std::string what;
    void* value;
};

inline void PrintTo(const ForeignHandle& h, std::ostream* os)
{
    *os << h.what;
}

// A block that starts with a family's validity word and whose other words point nowhere.
struct LookAlikeBlock {
    explicit LookAlikeBlock(uint32_t magic)
    {
        for (uintptr_t& w : words)
            w = 0x10; // a pointer into the unmapped first page
        std::memcpy(words, &magic, sizeof magic);
    }
    uintptr_t words[64];
};

inline std::vector<ForeignHandle> foreignHandles()
{
    static LookAlikeBlock reader(0xabcd1234u), device(0xAABBDDCCu);
    return {
        {"null", nullptr},
        {"1", reinterpret_cast<void*>(uintptr_t(1))},
        {"4096", reinterpret_cast<void*>(uintptr_t(4096))},
        {"0xdeadbeef", reinterpret_cast<void*>(uintptr_t(0xdeadbeef))},
        {"all bits set", reinterpret_cast<void*>(~uintptr_t(0))},
        {"a block starting with the reader word", &reader},
        {"a block starting with the device word", &device},
    };
}
