// SPDX-License-Identifier: Apache-2.0
#include "usb_devices.h"

#include "descriptors.h"

#include <cerrno>
#include <cstring>

namespace zzemu::usb {

// Puts three emulated USB devices on top of FakeDevice. Each constructor attaches as its last step
// and each destructor detaches before its members go, so a transfer callback finds a whole object.
// What the host writes arrives in onOut or onControl and is answered from an Emulator or from
// stored settings. The voice unit and the bridge guard settings and logs with mutex_, because
// callbacks run on a worker thread while tests call the other methods.
DeviceInfo UsbReader::defaults(int bus, int address, std::optional<std::string> serial)
{
    DeviceInfo info;
    info.bus = bus;
    info.address = address;
    info.descriptors = readerDescriptors();
    info.product = "Emulated ID card reader";
    info.serial = std::move(serial);
    return info;
}

UsbReader::UsbReader(Emulator& emulator, DeviceInfo info) : FakeDevice(std::move(info)), emulator_(emulator)
{
    attach();
}

UsbReader::~UsbReader()
{
    detach();
}

void UsbReader::onOut(uint8_t ep, const uint8_t* data, int length)
{
    if (ep != 0x02)
        return;
    for (const OutChunk& c : emulator_.feed(data, size_t(length))) {
        if (c.delayMs == 0)
            queueIn(0x81, c.bytes);
        else
            queueInLater(0x81, c.delayMs, c.bytes);
    }
}

DeviceInfo VoiceUnit::defaults(int bus, int address)
{
    DeviceInfo info;
    info.bus = bus;
    info.address = address;
    info.descriptors = voiceUnitDescriptors();
    info.product = "Emulated voice unit";
    // Bus 1, address 5 gives "VOICE1-5", so units at different places have different serials.
    info.serial = "VOICE" + std::to_string(bus) + "-" + std::to_string(address);
    info.kernelDriver = true; // usbhid would hold it
    return info;
}

VoiceUnit::VoiceUnit(DeviceInfo info, uint8_t inEndpoint) : FakeDevice(std::move(info)), inEndpoint_(inEndpoint)
{
    answer_.assign(64, 0);
    answer_[0] = 0xAA;
    answer_[2] = 0xBB;
    attach();
}

VoiceUnit::~VoiceUnit()
{
    detach();
}

void VoiceUnit::setAnswer(std::vector<uint8_t> answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(answer);
}

void VoiceUnit::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

std::vector<std::vector<uint8_t>> VoiceUnit::reports()
{
    // Returns a copy and keeps the log, unlike takeRequests of the bridge, which empties its own.
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

void VoiceUnit::onOut(uint8_t, const uint8_t* data, int length)
{
    std::vector<uint8_t> answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Logged before the silent check, so a silent unit still shows what it was sent.
        reports_.emplace_back(data, data + length);
        if (silent_)
            return;
        // Copied so that queueIn runs with mutex_ released.
        answer = answer_;
    }
    queueIn(inEndpoint_, answer);
}

Ch34xBridge::Ch34xBridge(int bus, int address)
    : FakeDevice([&] {
          DeviceInfo info;
          info.bus = bus;
          info.address = address;
          info.descriptors = ch34xDescriptors();
          info.product = "USB Serial";
          info.kernelDriver = true; // ch341 would hold it
          return info;
      }())
{
    attach();
}

Ch34xBridge::~Ch34xBridge()
{
    detach();
}

std::vector<ControlSetup> Ch34xBridge::takeRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ControlSetup> out;
    out.swap(requests_);
    return out;
}

void Ch34xBridge::stallRequest(int request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stall_ = request;
}

int Ch34xBridge::onControl(const ControlSetup& setup, uint8_t* data)
{
    // Bits 5 and 6 hold the request type: 0xC0 & 0x60 is 0x40, a vendor request, while 0x80 & 0x60
    // is 0, a standard one.
    if ((setup.requestType & 0x60) != 0x40)
        return kUnhandled; // standard requests: descriptors, strings
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(setup);
    if (setup.request == stall_)
        return -EPIPE;
    // Bit 7 means device to host, so data must have room for setup.length bytes.
    if (setup.requestType & 0x80) {
        std::memset(data, 0x30, setup.length); // a version / register value
        return setup.length;
    }
    return 0;
}

} // namespace zzemu::usb
