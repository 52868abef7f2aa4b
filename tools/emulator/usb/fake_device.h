// SPDX-License-Identifier: Apache-2.0
// Emulated USB devices for libusb running under the umockdev preload: each device is a
// usbdevfs node in this process's testbed whose ioctls are answered here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevTestbed UMockdevTestbed;

namespace zzemu::usb {

// The one testbed of this process, created on first use (each testbed leaks descriptors,
// so a process keeps one).
UMockdevTestbed* testbed();
// True when the program runs under the umockdev preload (libusb then sees the testbed).
bool preloadActive();

struct DeviceInfo {
    int bus = 1;
    int address = 2;
    std::vector<uint8_t> descriptors; // device descriptor + configuration, as in sysfs
    std::string manufacturer = "Zuzarizez Test";
    std::string product = "Emulated device";
    std::optional<std::string> serial; // string 3; none: the request stalls
    bool kernelDriver = false;         // a system driver is bound to every interface
};

struct ControlSetup {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};

struct DeviceCounters {
    unsigned claims = 0;        // CLAIMINTERFACE requests
    unsigned refusedClaims = 0; // of them refused
    unsigned resets = 0;
    unsigned detaches = 0; // system driver disconnected
    unsigned discards = 0; // URBs cancelled (transfer timeouts)
    unsigned outUrbs = 0;  // bulk/interrupt OUT URBs
};

class FakeDevice {
public:
    explicit FakeDevice(DeviceInfo info);
    virtual ~FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // One IN message for ep: IN URBs take it in order, each at most its own length.
    void queueIn(uint8_t ep, const std::vector<uint8_t>& data);
    // The same after delayMs (after the previous delayed message), from a helper thread.
    void queueInLater(uint8_t ep, unsigned delayMs, const std::vector<uint8_t>& data);
    // All bytes written to OUT endpoint ep so far, and forgets them.
    std::vector<uint8_t> takeOut(uint8_t ep);

    // Faults: the next n claims are refused (busy); the next n OUT URBs complete with
    // `status` (a negative errno, e.g. -EPIPE) after moving `moved` bytes, or, with
    // kHoldWrite, never complete (the host's transfer times out).
    static constexpr int kHoldWrite = 1;
    void refuseClaims(unsigned n);
    void failWrites(unsigned n, int status, int moved = 0);

    DeviceCounters counters();
    const DeviceInfo& info() const { return info_; }

protected:
    // The handlers are virtual: the node answers only between the most derived class's
    // constructor calling attach() and its destructor calling detach(), never while the
    // object is half built or half destroyed.
    void attach();
    void detach();

    static constexpr int kUnhandled = -100000;
    // A control request (umockdev's thread). data has wLength bytes (OUT: the data stage).
    // Returns IN bytes written, 0 for OUT, a negative errno (-EPIPE stalls), or kUnhandled
    // for the standard answers (descriptors, strings, status).
    virtual int onControl(const ControlSetup& setup, uint8_t* data);
    // Bytes arrived on an OUT endpoint (umockdev's thread, no lock held).
    virtual void onOut(uint8_t ep, const uint8_t* data, int length);

private:
    struct Urb;
    struct InMessage {
        uint8_t ep;
        std::vector<uint8_t> data;
        size_t offset = 0;
    };
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        uint8_t ep;
        std::vector<uint8_t> data;
    };

    static int handleIoctlThunk(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
    static void clientConnectedThunk(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
    void handleIoctl(UMockdevIoctlClient* client);
    int standardControl(const ControlSetup& s, uint8_t* data);
    int control(const ControlSetup& s, uint8_t* data);
    void matchInLocked();
    void purgeClosedLocked();
    void updatePollLocked();
    void deliverLoop();

    DeviceInfo info_;
    std::string syspath_;
    std::string devnode_;
    UMockdevIoctlBase* handler_ = nullptr;
    int fifo_ = -1;
    bool fifoReady_ = true;

    std::mutex mutex_;
    std::list<Urb*> pending_;  // IN URBs waiting for data
    std::list<Urb*> reapable_; // completed URBs waiting to be reaped
    std::deque<InMessage> inQueue_;
    std::map<uint8_t, std::vector<uint8_t>> outLog_;
    uint32_t claimed_ = 0;
    uint32_t driverBound_ = 0;
    unsigned refuseClaims_ = 0;
    unsigned failWrites_ = 0;
    int failWriteStatus_ = 0;
    int failWriteMoved_ = 0;
    DeviceCounters counters_;

    std::mutex delayMutex_;
    std::condition_variable delayCv_;
    std::deque<Delayed> delayed_;
    std::thread deliverer_;
    bool stopping_ = false;
};

} // namespace zzemu::usb
