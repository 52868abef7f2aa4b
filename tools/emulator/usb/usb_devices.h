// SPDX-License-Identifier: Apache-2.0
// The emulated USB devices the tests and benchmarks attach: the bulk reader serving a
// virtual reader, the HID voice unit and the CH34x bridge.
#pragma once

#include "emulator.h"
#include "fake_device.h"

namespace zzemu::usb {

// A USB reader (0400:c35a by default): bytes written to bulk OUT 0x02 are fed to the
// emulator, and every chunk it answers becomes one transfer on bulk IN 0x81 (after the
// chunk's pause), so a reply in parts arrives over several transfers.
class UsbReader : public FakeDevice {
public:
    static DeviceInfo defaults(int bus, int address, std::optional<std::string> serial);
    UsbReader(Emulator& emulator, DeviceInfo info);
    UsbReader(Emulator& emulator, int bus, int address, std::optional<std::string> serial)
        : UsbReader(emulator, defaults(bus, address, std::move(serial)))
    {
    }
    ~UsbReader() override;

protected:
    void onOut(uint8_t ep, const uint8_t* data, int length) override;

private:
    Emulator& emulator_;
};

// The HID voice unit (0416:5400): every report written is answered on `inEndpoint` with
// the answer set (by default AA 00 BB and zeros, 64 bytes), or not at all when silent.
class VoiceUnit : public FakeDevice {
public:
    static DeviceInfo defaults(int bus, int address);
    explicit VoiceUnit(DeviceInfo info, uint8_t inEndpoint = 0x81);
    VoiceUnit(int bus, int address) : VoiceUnit(defaults(bus, address)) {}
    ~VoiceUnit() override;

    void setAnswer(std::vector<uint8_t> answer);
    void setSilent(bool silent);
    std::vector<std::vector<uint8_t>> reports(); // every report received, in order

protected:
    void onOut(uint8_t ep, const uint8_t* data, int length) override;

private:
    uint8_t inEndpoint_;
    std::mutex mutex_;
    std::vector<uint8_t> answer_;
    bool silent_ = false;
    std::vector<std::vector<uint8_t>> reports_;
};

// A CH34x bridge (1a86:7523): records every vendor request; IN requests answer their
// length in bytes; one request code can be made to stall.
class Ch34xBridge : public FakeDevice {
public:
    Ch34xBridge(int bus, int address);
    ~Ch34xBridge() override;
    std::vector<ControlSetup> takeRequests(); // every vendor request so far, and forgets them
    void stallRequest(int request);           // -1: none

protected:
    int onControl(const ControlSetup& setup, uint8_t* data) override;

private:
    std::mutex mutex_;
    std::vector<ControlSetup> requests_;
    int stall_ = -1;
};

} // namespace zzemu::usb
