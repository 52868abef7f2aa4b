// SPDX-License-Identifier: Apache-2.0
// Opening the reader the command line names, with failures in words.
#pragma once

#include "options.h"
#include "zuzarizez.h"

#include <string>
#include <vector>

namespace sdtcard {

constexpr uint16_t kReaderVid = 0x0400;
constexpr uint16_t kReaderPid = 0xC35A;

// An open reader handle, closed when it goes.
class Reader {
public:
    Reader() = default;
    explicit Reader(void* handle) : handle_(handle) {}
    ~Reader() { close(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    Reader(Reader&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Reader& operator=(Reader&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }

    void* handle() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void close()
    {
        if (handle_ != nullptr)
            SDT_CloseDevice(handle_);
        handle_ = nullptr;
    }

private:
    void* handle_ = nullptr;
};

// The USB readers attached (without the library's enumeration print on standard output).
std::vector<_XUSBDevice> usbReaders();

// Opens the reader; on failure an empty Reader and `error` in words, with the fix where
// there is one.
Reader openReader(const ReaderOptions& options, std::string& error);

// A watcher over the reader the options name, polling every pollMs; nullptr when the options
// cannot name one (an empty port).
ZZ_Watcher* watchReader(const ReaderOptions& options, int pollMs, bool withFingerprint);

// The failure of an SDT command in words: "<what>: <words> (0x..)".
std::string sdtFailure(const char* what, int result);

} // namespace sdtcard
