// SPDX-License-Identifier: Apache-2.0
// What the USB device access and its HID twin share: the open-device handle, the
// serial-number read, the device choice, endpoint search, claim and the handle guard.
#pragma once

#include "support/c_boundary.h"
#include "zuzarizez.h"

#include <atomic>
#include <cstdint>
#include <libusb.h>
#include <pthread.h>

#ifndef SERIAL_RETRY_VID
#define SERIAL_RETRY_VID 0x0400
#endif

constexpr uint32_t MAGIC_DEVICE_HANDLE = 0xAABBDDCCu;
constexpr uint32_t MAGIC_HID_DEVICE_HANDLE = MAGIC_DEVICE_HANDLE; // either family's handle passes the other's checks

constexpr int kUsbSerialSize = 64;

// magic is atomic because the guard's pre-check reads it without the lock while a close on
// another thread writes it.
struct XUSBDeviceHandle {
    std::atomic<uint32_t> magic;
    libusb_device_handle* devHandle;
    libusb_context* context;
    uint8_t inEndpoint;
    uint8_t outEndpoint;
    uint32_t vid;
    uint32_t pid;
    char serial[kUsbSerialSize];
    int interfacenum;
    pthread_mutex_t mutex;
    libusb_device_descriptor deviceDescriptor;
};

// openMode values: which interfaces are searched for endpoints.
constexpr int kOpenModeBulk = 0;
constexpr int kOpenModeMassStorage = 1;
constexpr int kOpenModeHid = 2;

// The messages one family writes; a null format means that step is silent for it.
struct UsbFamilyLog {
    const char* tag;
    // enumeration
    const char* enumInitFailed;
    const char* enumListFailed;
    int enumDescFailedLevel;
    const char* enumDescFailed;
    // open
    const char* openInitFailed;
    const char* openListFailed;
    const char* openDescFailed;
    const char* endpointsFound; // (line, in, out, interface)
    const char* endpointsMissing;
    const char* endpointIncomplete; // only one of the two found
    const char* openFailed;         // (line, libusb_open result)
    bool kernelTextAsArgument;      // "[%d]: %s\r\n" with the text, instead of one format per text
};

// When the serial read makes its first attempt: after the 10 ms pause, or at once.
enum class SerialFirstTry { AfterPause, AtOnce };

// Reads dev's serial-number string as ASCII into out (kUsbSerialSize bytes, left empty
// when it cannot be read); devices of SERIAL_RETRY_VID are retried for up to 3000 ms.
void usbReadSerial(libusb_device* dev, const libusb_device_descriptor& desc, char* out, SerialFirstTry first);

// Enumeration shared by both families; see XUSBDevAPI_EnumDevice.
int usbEnumerate(const UsbFamilyLog& log, uint16_t vid, uint16_t pid, _XUSBDevice* list, int max);

// Builds the handle on one chosen device: the endpoint search for openMode, the device
// open, the kernel-driver detach and the claim (xlibusbopen, xhidusbopen). The handle
// takes ctx; null on failure (ctx is then still the caller's).
XUSBDeviceHandle* usbBuildHandle(const UsbFamilyLog& log, libusb_context* ctx, libusb_device* dev,
                                 const _XUSBDevice* device, int openMode);
using UsbBuilder = XUSBDeviceHandle* (*)(libusb_context*, libusb_device*, const _XUSBDevice*, int openMode);

// Finds the device the record describes (exact ids; by serial text, or by bus number and
// address when the serial is empty or "0") and builds its handle with `build`; null when
// none is chosen or the build fails. A serialNumber without a NUL in its 64 bytes is
// refused (null).
XUSBDeviceHandle* usbOpenRecord(const UsbFamilyLog& log, const _XUSBDevice* device, int openMode, UsbBuilder build);

// Claims the interface; on failure resets the device and claims once more.
int usbClaimWithReset(libusb_device_handle* devh, int interfaceNumber);

// Close of both families: invalidates the handle under its lock, releases the interface,
// closes the device, ends the context and retires the handle's record (see
// support/handle_records.h). 0, or -1 for a bad handle.
int usbCloseHandle(void* handle);

// The record behind handle when it is one of the library's open device handles (either
// family); else null, with nothing read through the pointer.
XUSBDeviceHandle* usbKnownHandle(void* handle) noexcept;

// The handle guard: checks the handle, takes the mutex, checks again, runs op with the
// mutex held and returns its result; `rejected` (no lock taken or kept) for a bad handle,
// and ZZ_ERR_INTERNAL when op throws.
template <typename R, typename Op>
R usbWithHandle(void* handle, R rejected, Op&& op) noexcept
{
    XUSBDeviceHandle* h = usbKnownHandle(handle);
    if (h == nullptr)
        return rejected;
    pthread_mutex_lock(&h->mutex);
    if (h->magic != MAGIC_DEVICE_HANDLE) {
        pthread_mutex_unlock(&h->mutex);
        return rejected;
    }
    const R result = ZZ_NoThrow(R(ZZ_ERR_INTERNAL), [&] { return op(h); });
    pthread_mutex_unlock(&h->mutex);
    return result;
}

// The serial getter of both families: `readString` reads the device's serial string
// when the handle stores none.
int usbGetSerial(void* handle, char* buf, int size,
                 int (*readString)(libusb_device_handle*, uint8_t index, unsigned char* data, int length));
