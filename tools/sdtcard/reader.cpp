// SPDX-License-Identifier: Apache-2.0
#include "reader.h"

#include "messages.h"

#include <cerrno>
#include <cstdio>

namespace sdtcard {

namespace {

// Results from zero up print as at least two hex digits, negative ones in decimal: 5 gives "0x05",
// -1 gives "-1".
std::string hex(int value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, value >= 0 ? "0x%02X" : "%d", value);
    return buf;
}

Reader openPort(const ReaderOptions& options, std::string& error)
{
    // Cleared so that the cause reported below cannot be left over from an earlier call.
    errno = 0;
    void* handle = SDT_OpenDevice2(nullptr, options.port.c_str(), options.baud);
    if (handle == nullptr)
        error = format(tr("cannot open %s: %s"), options.port.c_str(), resultText(ZZ_FAMILY_OPEN, errno));
    return Reader(handle);
}

Reader openUsb(const ReaderOptions& options, std::string& error)
{
    const std::vector<_XUSBDevice> readers = usbReaders();
    const _XUSBDevice* chosen = nullptr;
    // Without a serial the first reader listed is taken, otherwise the first with exactly that
    // serial. chosen points into readers, which therefore has to stay unchanged until the copy
    // below.
    for (const _XUSBDevice& d : readers)
        if (options.usbSerial.empty() || options.usbSerial == d.serialNumber) {
            chosen = &d;
            break;
        }
    if (chosen == nullptr) {
        error = readers.empty() ? tr("no USB reader found (vendor 0400, product c35a): is it plugged in?")
                                : format(tr("no USB reader with serial %s (sdtcard list shows the serials)"),
                                         options.usbSerial.c_str());
        return Reader();
    }
    // The list is const and SDT_OpenDevice takes a pointer it could write through, so it gets a
    // copy.
    _XUSBDevice record = *chosen;
    errno = 0;
    void* handle = SDT_OpenDevice(&record);
    if (handle == nullptr) {
        // Kept before the calls that build the message can change errno. Zero means that the
        // system gave no cause, and the text about claiming the device is used instead.
        const int cause = errno;
        error =
            format(tr("cannot open the USB reader at bus %u, address %u: %s"), record.bus_number, record.device_address,
                   cause != 0 ? resultText(ZZ_FAMILY_OPEN, cause)
                              : tr("it could not be claimed (another program holding it, or no permission: "
                                   "install the udev rules 69-zuzarizez.rules)"));
    }
    return Reader(handle);
}

} // namespace

// Asks for at most 16 readers. A negative count from the library gives an empty list, the same as
// finding none.
std::vector<_XUSBDevice> usbReaders()
{
    std::vector<_XUSBDevice> list(16);
    int n = XUSBDevAPI_EnumDevice(kReaderVid, kReaderPid, list.data(), int(list.size()));
    list.resize(size_t(n > 0 ? n : 0));
    return list;
}

// The usb flag alone decides; a port in options is ignored when it is set. On failure the returned
// Reader holds no handle and error says why.
Reader openReader(const ReaderOptions& options, std::string& error)
{
    if (options.usb)
        return openUsb(options, error);
    return openPort(options, error);
}

// Chooses between USB and serial as openReader does, but returns the library's watcher as it
// comes, with no error text.
ZZ_Watcher* watchReader(const ReaderOptions& options, int pollMs, bool withFingerprint)
{
    const int flags = withFingerprint ? ZZ_WATCH_FINGERPRINT : 0;
    if (options.usb)
        return SDT_WatchUsb(options.usbSerial.c_str(), pollMs, flags);
    return SDT_WatchSerial(options.port.c_str(), options.baud, pollMs, flags);
}

// Gives the text and the raw code together, in the form "what: text (0x05)".
std::string sdtFailure(const char* what, int result)
{
    return format(tr("%s: %s (%s)"), what, resultText(ZZ_FAMILY_SDT, result), hex(result).c_str());
}

} // namespace sdtcard
