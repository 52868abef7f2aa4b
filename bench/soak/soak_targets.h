// SPDX-License-Identifier: Apache-2.0
// The readers of the soak: an emulator behind a pty or an emulated USB device, with a
// reader handle open on it, that can be unplugged and plugged in again.
#pragma once

#include "emulator.h"

#include <memory>
#include <string>

namespace zzsoak {

class Target {
public:
    virtual ~Target() = default;
    // Attaches the device and opens a new handle on it; false when either fails.
    virtual bool plugIn() = 0;
    // Takes the device away under the open handle, as pulling the cable would.
    virtual void unplug() = 0;
    // Closes the handle; returns SDT_CloseDevice's result.
    int closeHandle();

    zzemu::Emulator emulator;
    void* handle = nullptr;
};

// Serial: unplugging closes the pty's master, which hangs up the line under the handle;
// plugging in again serves a new pty.
std::unique_ptr<Target> makeSerialTarget();
// USB: unplugging removes the umockdev device (with its "remove" event); plugging in again
// adds it anew with the same bus address and serial number. Needs the umockdev preload.
std::unique_ptr<Target> makeUsbTarget(int index);

} // namespace zzsoak
