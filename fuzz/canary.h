// SPDX-License-Identifier: Apache-2.0
// Output buffers of exactly their documented size (so that the address sanitizer sees every
// byte written past them) filled with a pattern, to tell whether a call wrote them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

constexpr uint8_t kCanaryByte = 0xA5;

class Canary {
public:
    explicit Canary(size_t size) : size_(size), bytes_(new uint8_t[size == 0 ? 1 : size])
    {
        std::memset(bytes_.get(), kCanaryByte, size_);
    }
    uint8_t* get() { return bytes_.get(); }
    const uint8_t* get() const { return bytes_.get(); }
    char* chars() { return reinterpret_cast<char*>(bytes_.get()); }
    size_t size() const { return size_; }
    // Whether bytes [from, size) still hold the pattern.
    bool untouched(size_t from = 0) const
    {
        return std::all_of(bytes_.get() + std::min(from, size_), bytes_.get() + size_,
                           [](uint8_t b) { return b == kCanaryByte; });
    }

private:
    size_t size_;
    std::unique_ptr<uint8_t[]> bytes_;
};

// A length or number output, with the pattern in every byte.
template <typename T>
struct CanaryValue {
    T value;
    CanaryValue() { std::memset(&value, kCanaryByte, sizeof value); }
    bool untouched() const
    {
        T pattern;
        std::memset(&pattern, kCanaryByte, sizeof pattern);
        return std::memcmp(&pattern, &value, sizeof value) == 0;
    }
};
