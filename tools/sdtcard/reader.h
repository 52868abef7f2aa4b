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

// How an open reader was named: a serial port, or a USB reader by its ids and serial.
struct ReaderInfo {
    bool usb = false;
    std::string port; // serial
    int baud = 0;     // serial
    uint16_t vendorId = 0, productId = 0; // USB
    std::string serial;                   // USB
};

// The USB readers attached (without the library's enumeration print on standard output).
std::vector<_XUSBDevice> usbReaders();

// Opens the reader; on failure an empty Reader and `error` in words, with the fix where
// there is one. `info`, when given, is filled in for the reader opened.
Reader openReader(const ReaderOptions& options, std::string& error, ReaderInfo* info = nullptr);

// The failure of an SDT command in words: "<what>: <words> (0x..)".
std::string sdtFailure(const char* what, int result);

} // namespace sdtcard
