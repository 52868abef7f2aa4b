// SPDX-License-Identifier: Apache-2.0
#include "transport/usb_common.h"

#include "support/handle_records.h"
#include "support/logprintf.h"
#include "support/pd_linux.h"

#include <cstring>

namespace {

// Finds USB devices through libusb, opens one with its interface claimed, and guards the resulting
// handle until it is closed. usbOpenRecord picks the device and passes it to a family's builder,
// which calls usbBuildHandle to search the endpoints, detach the kernel driver, claim the
// interface and fill a record from the shared handle records. usbKnownHandle looks a pointer up in
// those records, and both usbCloseHandle and the handle guard start from it. The libusb context
// passes to the handle only when the build succeeds: until then usbOpenRecord ends it, afterwards
// usbCloseHandle does.
constexpr uint32_t kSerialRetryForMs = 3000;
constexpr int kSerialRetryPauseMs = 10;

// Address 0 marks a direction not found yet. It belongs to the default control endpoint, so no
// endpoint the search looks for has it.
struct Endpoints {
    uint8_t in = 0;
    uint8_t out = 0;
    int interfaceNumber = -1; // none chosen
};

bool qualifies(const libusb_interface_descriptor& s, int openMode)
{
    if (openMode == kOpenModeHid)
        return s.bInterfaceClass == LIBUSB_CLASS_HID;
    if (openMode == kOpenModeMassStorage)
        return s.bInterfaceClass == LIBUSB_CLASS_MASS_STORAGE &&
               (s.bInterfaceSubClass == 1 || s.bInterfaceSubClass == 6) && s.bInterfaceProtocol == 0x50;
    return true;
}

// HID and mass storage: both directions from one setting of the right class, any
// non-control type. Bulk (every other mode): the first bulk IN and OUT anywhere, the
// interface being the one of the IN endpoint.
Endpoints findEndpoints(libusb_device* dev, int openMode)
{
    Endpoints ep;
    libusb_config_descriptor* cfg = nullptr;
    // Reads the configuration at index 0, whichever one is active. A failure leaves both addresses
    // 0, which usbBuildHandle refuses.
    if (libusb_get_config_descriptor(dev, 0, &cfg) != 0)
        return ep;
    const bool classBound = openMode == kOpenModeHid || openMode == kOpenModeMassStorage;
    bool done = false;
    // The interface number doubles as the stop signal. In bulk mode it is set together with the IN
    // endpoint, so the rest of that interface is still scanned but no later interface is; the OUT
    // endpoint has to be in this interface or an earlier one.
    for (int i = 0; i < cfg->bNumInterfaces && ep.interfaceNumber < 0; ++i) {
        const libusb_interface& itf = cfg->interface[i];
        for (int a = 0; a < itf.num_altsetting && !done; ++a) {
            const libusb_interface_descriptor& s = itf.altsetting[a];
            // One setting of another class ends the search of this interface; its later settings
            // are not looked at.
            if (classBound && !qualifies(s, openMode))
                break;
            for (int e = 0; e < s.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& d = s.endpoint[e];
                const int type = d.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
                // Bit 7 of the address gives the direction: 0x81 is an IN endpoint, 0x01 an OUT
                // endpoint.
                const bool isIn = (d.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
                if (classBound ? type == LIBUSB_TRANSFER_TYPE_CONTROL : type != LIBUSB_TRANSFER_TYPE_BULK)
                    continue;
                if (isIn && ep.in == 0) {
                    ep.in = d.bEndpointAddress;
                    if (!classBound)
                        ep.interfaceNumber = s.bInterfaceNumber;
                } else if (!isIn && ep.out == 0) {
                    ep.out = d.bEndpointAddress;
                }
                if (classBound && ep.in != 0 && ep.out != 0) {
                    ep.interfaceNumber = s.bInterfaceNumber;
                    done = true;
                    break;
                }
            }
        }
    }
    libusb_free_config_descriptor(cfg);
    return ep;
}

HandleRecords<XUSBDeviceHandle>& records()
{
    return handleRecords<XUSBDeviceHandle>();
}

// The order is the index into kText in logKernel, so a new value needs its text at the same
// position there.
enum class KernelNote { Active, Detached, NotDetached, NotActive };

void logKernel(const UsbFamilyLog& log, KernelNote note)
{
    static const char* const kText[] = {"kernel active!!", "kernel detech!!\r\n", "kernel no detech!!\r\n",
                                        "kernel no active!!\r\n"};
    if (log.kernelTextAsArgument) {
        XLogPrintf(3, log.tag, "[%d]: %s\r\n", __LINE__, kText[int(note)]);
        return;
    }
    switch (note) {
    case KernelNote::Active:
        XLogPrintf(3, log.tag, "[%d]: kernel active!!\r\n", __LINE__);
        break;
    case KernelNote::Detached:
        XLogPrintf(3, log.tag, "[%d]: kernel detech!!\r\n", __LINE__);
        break;
    case KernelNote::NotDetached:
        XLogPrintf(3, log.tag, "[%d]: kernel no detech!!\r\n", __LINE__);
        break;
    case KernelNote::NotActive:
        XLogPrintf(3, log.tag, "[%d]: kernel no active!!\r\n", __LINE__);
        break;
    }
}

} // namespace

void usbReadSerial(libusb_device* dev, const libusb_device_descriptor& desc, char* out, SerialFirstTry first)
{
    std::memset(out, 0, kUsbSerialSize);
    libusb_device_handle* devh = nullptr;
    if (libusb_open(dev, &devh) != 0)
        return;
    const uint32_t start = GetTickCount();
    const bool retry = desc.idVendor == SERIAL_RETRY_VID;
    bool pause = first == SerialFirstTry::AfterPause;
    unsigned char text[kUsbSerialSize];
    for (;;) {
        if (pause)
            Sleep(kSerialRetryPauseMs);
        // From the second attempt on the pause applies, whatever the caller asked for the first.
        pause = true;
        // The count leaves out the terminator and is at most kUsbSerialSize - 1, so the NUL
        // written at out[n] stays inside the field.
        const int n = libusb_get_string_descriptor_ascii(devh, desc.iSerialNumber, text, kUsbSerialSize);
        if (n >= 0) {
            std::memcpy(out, text, size_t(n));
            out[n] = '\0';
            break;
        }
        // Checked only after a failed attempt, so a device of another vendor gets exactly one try.
        // A retried device that fails at 2995 ms pauses and is tried once more; failing again at
        // 3005 ms ends the loop.
        if (!retry || GetTickCount() - start >= kSerialRetryForMs)
            break;
    }
    libusb_close(devh);
}

int usbEnumerate(const UsbFamilyLog& log, uint16_t vid, uint16_t pid, _XUSBDevice* list, int max)
{
    if (list == nullptr || max <= 0)
        return 0;
    libusb_context* ctx = nullptr;
    int r = libusb_init(&ctx);
    if (r < 0) {
        XLogPrintf(6, log.tag, log.enumInitFailed, __LINE__, r);
        return 0;
    }
    libusb_device** devs = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &devs);
    if (n < 0) {
        XLogPrintf(6, log.tag, log.enumListFailed, __LINE__, int(n));
        libusb_exit(ctx);
        return 0;
    }
    int count = 0;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor desc{};
        r = libusb_get_device_descriptor(devs[i], &desc);
        if (r < 0) {
            XLogPrintf(log.enumDescFailedLevel, log.tag, log.enumDescFailed, __LINE__, r);
            continue;
        }
        XLogPrintf(3, log.tag, "[%d]: vid=%d, desc.vid=%d, pid=%d, desc.pid=%d\r\n", __LINE__, vid, desc.idVendor, pid,
                   desc.idProduct);
        // pid counts only together with a vid: vid 0 with pid 5 still lists every device, while a
        // set vid with pid 0 lists all products of that vendor.
        if (vid == 0 || (vid == desc.idVendor && (pid == 0 || pid == desc.idProduct))) {
            _XUSBDevice& rec = list[count];
            rec.vid = desc.idVendor;
            rec.pid = desc.idProduct;
            rec.bus_number = libusb_get_bus_number(devs[i]);
            rec.device_address = libusb_get_device_address(devs[i]);
            XLogPrintf(3, log.tag, "[%d]: vid=%d, pid=%d\r\n", __LINE__, desc.idVendor, desc.idProduct);
            // A device that cannot be opened or gives no serial is still counted, with an empty
            // serialNumber.
            usbReadSerial(devs[i], desc, rec.serialNumber, SerialFirstTry::AfterPause);
            ++count;
        }
        // list has max entries, so the loop has to end before list[count] could become list[max].
        if (count >= max)
            break;
    }
    libusb_free_device_list(devs, 1);
    libusb_exit(ctx);
    return count;
}

XUSBDeviceHandle* usbBuildHandle(const UsbFamilyLog& log, libusb_context* ctx, libusb_device* dev,
                                 const _XUSBDevice* device, int openMode)
{
    libusb_device_descriptor desc{};
    int r = libusb_get_device_descriptor(dev, &desc);
    if (r < 0) {
        if (log.openDescFailed != nullptr)
            XLogPrintf(6, log.tag, log.openDescFailed, __LINE__, r);
        return nullptr;
    }
    if (desc.bNumConfigurations == 0)
        return nullptr;
    const Endpoints ep = findEndpoints(dev, openMode);
    if (ep.in == 0 && ep.out == 0) {
        if (log.endpointsMissing != nullptr) {
            XLogPrintf(3, log.tag, log.endpointsFound, __LINE__, ep.in, ep.out, ep.interfaceNumber);
            XLogPrintf(6, log.tag, log.endpointsMissing, __LINE__);
        }
        return nullptr;
    }
    XLogPrintf(3, log.tag, log.endpointsFound, __LINE__, ep.in, ep.out, ep.interfaceNumber);
    // With one endpoint the device cannot be used, and with no interface chosen there is
    // nothing to claim: refused before it is opened, so it is never reset for nothing.
    if (ep.in == 0 || ep.out == 0 || ep.interfaceNumber < 0) {
        if (log.endpointIncomplete != nullptr)
            XLogPrintf(6, log.tag, log.endpointIncomplete, __LINE__, ep.in, ep.out);
        return nullptr;
    }

    libusb_device_handle* devh = nullptr;
    r = libusb_open(dev, &devh);
    if (r != 0) {
        if (log.openFailed != nullptr)
            XLogPrintf(6, log.tag, log.openFailed, __LINE__, r);
        return nullptr;
    }
    // Only 1 means a driver is attached; 0 and libusb's error codes both take the other branch. A
    // failed detach does not end the build, because the claim below decides whether the interface
    // can be used.
    if (libusb_kernel_driver_active(devh, ep.interfaceNumber) == 1) {
        logKernel(log, KernelNote::Active);
        const bool detached = libusb_detach_kernel_driver(devh, ep.interfaceNumber) == 0;
        logKernel(log, detached ? KernelNote::Detached : KernelNote::NotDetached);
    } else {
        logKernel(log, KernelNote::NotActive);
    }
    if (usbClaimWithReset(devh, ep.interfaceNumber) != 0) {
        libusb_close(devh);
        return nullptr;
    }
    // Taken after the claim, so the earlier failures have no record to give back. When none is to
    // be had, the claim and the open are undone in reverse order.
    XUSBDeviceHandle* h = records().take();
    if (h == nullptr) {
        libusb_release_interface(devh, ep.interfaceNumber);
        libusb_close(devh);
        return nullptr;
    }
    // Every field: a reused record still holds its last device's.
    h->devHandle = devh;
    h->context = ctx;
    h->inEndpoint = ep.in;
    h->outEndpoint = ep.out;
    h->vid = device->vid;
    h->pid = device->pid;
    std::memset(h->serial, 0, sizeof h->serial);
    // Copies at most 63 bytes into the zeroed field, so a terminator remains. The text is the
    // caller's, not one read back from the device; when it is empty, usbGetSerial asks the device
    // instead.
    std::memcpy(h->serial, device->serialNumber, strnlen(device->serialNumber, kUsbSerialSize - 1));
    h->interfacenum = ep.interfaceNumber;
    h->deviceDescriptor = desc;
    h->magic = MAGIC_DEVICE_HANDLE; // last: the guard's pre-check reads it first
    return h;
}

XUSBDeviceHandle* usbOpenRecord(const UsbFamilyLog& log, const _XUSBDevice* device, int openMode, UsbBuilder build)
{
    if (device == nullptr)
        return nullptr;
    // A serial with no terminator in its 64 bytes is refused: no device reports one that
    // long, and it must never be read or copied past the field.
    const size_t serialLen = strnlen(device->serialNumber, kUsbSerialSize);
    if (serialLen == size_t(kUsbSerialSize))
        return nullptr;
    const bool bySerial = serialLen > 0 && std::strcmp(device->serialNumber, "0") != 0;

    libusb_context* ctx = nullptr;
    int r = libusb_init(&ctx);
    if (r < 0) {
        if (log.openInitFailed != nullptr)
            XLogPrintf(6, log.tag, log.openInitFailed, __LINE__, r);
        return nullptr;
    }
    libusb_device** devs = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &devs);
    if (n < 0) {
        if (log.openListFailed != nullptr)
            XLogPrintf(6, log.tag, log.openListFailed, __LINE__, int(n));
        libusb_exit(ctx);
        return nullptr;
    }
    libusb_device* chosen = nullptr;
    // Ends at the first match: of two devices with the same ids and the same serial text, the one
    // earlier in libusb's list is taken.
    for (ssize_t i = 0; i < n && chosen == nullptr; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(devs[i], &desc) < 0 || desc.idVendor != device->vid ||
            desc.idProduct != device->pid)
            continue;
        char serial[kUsbSerialSize];
        usbReadSerial(devs[i], desc, serial, SerialFirstTry::AfterPause);
        if (bySerial ? std::strcmp(serial, device->serialNumber) == 0
                     : libusb_get_bus_number(devs[i]) == device->bus_number &&
                           libusb_get_device_address(devs[i]) == device->device_address)
            chosen = devs[i];
    }
    // The build has to come before the list is freed, since the list's reference keeps chosen
    // alive. An opened device handle holds a reference of its own, so the device then outlives the
    // list.
    XUSBDeviceHandle* h = chosen != nullptr ? build(ctx, chosen, device, openMode) : nullptr;
    libusb_free_device_list(devs, 1);
    if (h == nullptr)
        libusb_exit(ctx);
    return h;
}

int usbClaimWithReset(libusb_device_handle* devh, int interfaceNumber)
{
    int r = libusb_claim_interface(devh, interfaceNumber);
    if (r != 0) {
        // The reset's result is not looked at: whether it helped shows in the second claim, whose
        // result is returned.
        libusb_reset_device(devh);
        r = libusb_claim_interface(devh, interfaceNumber);
    }
    return r;
}

// The lookup comes before the magic test so that an unknown pointer is never dereferenced. The
// answer is only a first check, since another thread can close the handle before the caller has
// the mutex; callers test magic again once they hold it.
XUSBDeviceHandle* usbKnownHandle(void* handle) noexcept
{
    XUSBDeviceHandle* h = records().find(handle);
    return h != nullptr && h->magic == MAGIC_DEVICE_HANDLE ? h : nullptr;
}

int usbCloseHandle(void* handle)
{
    XUSBDeviceHandle* h = usbKnownHandle(handle);
    if (h == nullptr)
        return -1;
    pthread_mutex_lock(&h->mutex);
    // Two threads closing one handle can both pass the lookup. The second gets the mutex after
    // magic has become 0 and leaves here, so the device is closed once.
    if (h->magic != MAGIC_DEVICE_HANDLE) {
        pthread_mutex_unlock(&h->mutex);
        return -1;
    }
    // Cleared before the device goes away, so calls waiting for the mutex find 0 and return
    // without touching devHandle. The order after it matters too: libusb wants a device closed
    // before its context ends.
    h->magic = 0;
    libusb_release_interface(h->devHandle, h->interfacenum);
    libusb_close(h->devHandle);
    libusb_exit(h->context);
    records().retire(h);
    // The mutex is part of the record just retired, so retire must leave that memory in place.
    pthread_mutex_unlock(&h->mutex);
    return 0;
}

// A result of 0 covers a rejected handle, an unusable buffer and a buffer too small for the stored
// text. Without a stored text the result is that of readString, which can be a negative libusb
// error.
int usbGetSerial(void* handle, char* buf, int size,
                 int (*readString)(libusb_device_handle*, uint8_t index, unsigned char* data, int length))
{
    return usbWithHandle(handle, 0, [&](XUSBDeviceHandle* h) {
        if (buf == nullptr || size <= 0)
            return 0;
        std::memset(buf, 0, size_t(size));
        if (h->serial[0] == '\0')
            return readString(h->devHandle, h->deviceDescriptor.iSerialNumber, reinterpret_cast<unsigned char*>(buf),
                              size);
        const size_t len = std::strlen(h->serial);
        // The terminator needs room as well: an 8-character serial fits size 9, while size 8
        // returns 0 and leaves the buffer zeroed.
        if (len >= size_t(size))
            return 0;
        std::memcpy(buf, h->serial, len);
        return int(len);
    });
}
