// SPDX-License-Identifier: Apache-2.0
#include "soak_targets.h"

#include "pty_server.h"
#include "usb_devices.h"
#include "zuzarizez.h"

#include <cstdio>

namespace zzsoak {

// Puts an emulated reader behind one library handle, over a pseudo-terminal or an emulated USB
// device. plugIn brings up the line before opening the handle; unplug drops only the line, so a
// command can still run on the open handle. closeHandle must come before the next plugIn, which
// overwrites the handle, and the null it leaves stops the destructors from closing again.
int Target::closeHandle()
{
    const int r = SDT_CloseDevice(handle);
    handle = nullptr;
    return r;
}

namespace {

class SerialTarget : public Target {
public:
    ~SerialTarget() override
    {
        // Runs before the members are destroyed, so the server object still exists while the
        // handle closes.
        if (handle != nullptr)
            closeHandle();
    }
    bool plugIn() override
    {
        if (!server_.start())
            return false;
        handle = SDT_OpenDevice2(nullptr, server_.slavePath().c_str(), 115200);
        return handle != nullptr;
    }
    void unplug() override { server_.stop(); }

private:
    zzemu::PtyServer server_{emulator};
};

class UsbTarget : public Target {
public:
    explicit UsbTarget(int index) : address_(2 + index), serial_("SOAK" + std::to_string(index)) {}
    ~UsbTarget() override
    {
        if (handle != nullptr)
            closeHandle();
    }
    bool plugIn() override
    {
        device_ = std::make_unique<zzemu::usb::UsbReader>(emulator, 1, address_, serial_);
        _XUSBDevice rec{};
        rec.vid = 0x0400;
        rec.pid = 0xC35A;
        std::snprintf(rec.serialNumber, sizeof rec.serialNumber, "%s", serial_.c_str());
        handle = SDT_OpenDevice(&rec);
        return handle != nullptr;
    }
    void unplug() override { device_.reset(); }

private:
    int address_;
    std::string serial_;
    std::unique_ptr<zzemu::usb::UsbReader> device_;
};

} // namespace

std::unique_ptr<Target> makeSerialTarget()
{
    return std::make_unique<SerialTarget>();
}

std::unique_ptr<Target> makeUsbTarget(int index)
{
    return std::make_unique<UsbTarget>(index);
}

} // namespace zzsoak
