// SPDX-License-Identifier: Apache-2.0
#include "fake_device.h"
#include "unseen_by_tsan.h"

#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zzemu::usb {

namespace {

// Owns the process's testbed. Releasing it at exit removes its directory
// ($TMPDIR/umockdev.XXXXXX), which would otherwise stay behind after every test program;
// a forked child that exits leaves its parent's testbed alone.
struct ProcessTestbed {
    // Built in a lambda so that the UnseenByTsan object lives just as long as the creating call.
    UMockdevTestbed* tb = [] {
        UnseenByTsan unseen;
        return umockdev_testbed_new();
    }();
    // The pid is taken when the testbed is made; after a fork the child's copy still holds the
    // parent's pid, which is how the destructor tells them apart.
    pid_t owner = getpid();
    ~ProcessTestbed()
    {
        UnseenByTsan unseen;
        if (getpid() == owner)
            g_object_unref(tb);
    }
};

} // namespace

UMockdevTestbed* testbed()
{
    // A function-local static: built by the first caller, even when several threads race for it,
    // and destroyed at normal process exit.
    static ProcessTestbed testbed;
    return testbed.tb;
}

bool preloadActive()
{
    // Called for its side effect: the testbed exists before umockdev is asked, whatever the
    // answer.
    testbed();
    return umockdev_in_mock_environment();
}

// A submitted URB; results are written into the client's copy only when it is reaped,
// since the client may still be reading its buffer before then.
struct FakeDevice::Urb {
    UMockdevIoctlClient* client; // owned ref: tells when the fd was closed
    UMockdevIoctlData* urb;      // owned: our copy of struct usbdevfs_urb
    UMockdevIoctlData* buf;      // owned: our copy of its buffer, or null
    uint8_t ep;
    int length;
    int status = 0;
    int actual = 0;
    std::vector<uint8_t> inData;
    bool scrambled = false;

    // Takes over the caller's reference to u but adds its own to the client, so the client object
    // can still be asked whether it is connected after the ioctl that submitted the URB has ended.
    Urb(UMockdevIoctlClient* c, UMockdevIoctlData* u, uint8_t endpoint, int len)
        : client(static_cast<UMockdevIoctlClient*>(g_object_ref(c))), urb(u), buf(nullptr), ep(endpoint), length(len)
    {
    }
    ~Urb()
    {
        g_object_unref(client);
        if (buf != nullptr)
            g_object_unref(buf);
        g_object_unref(urb);
    }
};

// Publishes the device in the testbed, makes its node and starts the delivery thread, but does not
// answer ioctls yet: that begins when the derived class calls attach(). The descriptors must hold
// at least the 18-byte device descriptor, which is read here without a length check.
FakeDevice::FakeDevice(DeviceInfo info) : info_(std::move(info))
{
    UMockdevTestbed* tb = testbed();
    // One bit per interface number, so all 32 start as bound to a system driver.
    if (info_.kernelDriver)
        driverBound_ = 0xffffffffu;
    char devnode[64], bus[16], dev[16], majmin[32], vid[8], pid[8], ver[8], busProp[8], devProp[8];
    snprintf(devnode, sizeof devnode, "/dev/bus/usb/%03d/%03d", info_.bus, info_.address);
    devnode_ = devnode;
    snprintf(bus, sizeof bus, "%d\n", info_.bus);
    snprintf(dev, sizeof dev, "%d\n", info_.address);
    // Linux numbers USB nodes with 128 minors to a bus, counting from zero: bus 1 address 2 gives
    // 189:1, and bus 2 address 3 gives 189:130.
    snprintf(majmin, sizeof majmin, "189:%d\n", (info_.bus - 1) * 128 + info_.address - 1);
    const uint8_t* d = info_.descriptors.data();
    // Descriptor fields are little endian while sysfs prints the number, so the high byte comes
    // first: bytes 34 12 become "1234".
    snprintf(vid, sizeof vid, "%02x%02x\n", d[9], d[8]);
    snprintf(pid, sizeof pid, "%02x%02x\n", d[11], d[10]);
    snprintf(ver, sizeof ver, "%02x%02x\n", d[13], d[12]);
    snprintf(busProp, sizeof busProp, "%03d", info_.bus);
    snprintf(devProp, sizeof devProp, "%03d", info_.address);
    const std::string manufacturer = info_.manufacturer + "\n", product = info_.product + "\n";
    const std::string serial = info_.serial ? *info_.serial + "\n" : "";
    // Name and value pairs ended by a null. Without a serial number the null stands in the place
    // of the name "serial" and ends the list there, so the empty value after it is not read.
    const gchar* attrs[] = {"busnum",
                            bus,
                            "devnum",
                            dev,
                            "dev",
                            majmin,
                            "idVendor",
                            vid,
                            "idProduct",
                            pid,
                            "bcdDevice",
                            ver,
                            "speed",
                            "480\n",
                            "bConfigurationValue",
                            "1\n",
                            "bNumConfigurations",
                            "1\n",
                            "manufacturer",
                            manufacturer.c_str(),
                            "product",
                            product.c_str(),
                            info_.serial ? "serial" : nullptr,
                            serial.c_str(),
                            nullptr};
    const gchar* props[] = {"DEVTYPE", "usb_device", "DEVNAME", devnode, "BUSNUM", busProp, "DEVNUM", devProp, nullptr};
    const std::string name =
        "usb" + std::to_string(info_.bus) + "/" + std::to_string(info_.bus) + "-" + std::to_string(info_.address);
    {
        UnseenByTsan unseen;
        gchar* sys = umockdev_testbed_add_devicev(tb, "usb", name.c_str(), nullptr, const_cast<gchar**>(attrs),
                                                  const_cast<gchar**>(props));
        syspath_ = sys;
        g_free(sys);
        // Descriptors contain zero bytes, which a string attribute would be cut off at, so they
        // are set as binary with an explicit size.
        umockdev_testbed_set_attribute_binary(tb, syspath_.c_str(), "descriptors", info_.descriptors.data(),
                                              gint(info_.descriptors.size()));
    }

    // The node is a FIFO kept full while nothing can be reaped: libusb polls it for
    // POLLOUT, and a plain file would be always ready and make it spin.
    gchar* root = umockdev_testbed_get_root_dir(tb);
    gchar* node = g_build_filename(root, devnode, nullptr);
    gchar* dir = g_path_get_dirname(node);
    g_mkdir_with_parents(dir, 0755);
    // mkfifo fails when the name already exists, so a node left by an earlier device at the same
    // bus and address is removed first.
    unlink(node);
    // Opened for both reading and writing, so this one descriptor can fill and drain the FIFO, and
    // without blocking, so both loops in updatePollLocked() end when it is full or empty.
    if (mkfifo(node, 0666) == 0)
        fifo_ = open(node, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    g_free(dir);
    g_free(node);
    g_free(root);
    // A new FIFO is empty and therefore writable. Recording that as ready makes updatePollLocked()
    // see a change and fill it, since nothing can be reaped yet.
    fifoReady_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        updatePollLocked();
    }

    // Started in the body, not in the initialiser list: stopping_ is declared after deliverer_ and
    // must have its value before the loop reads it.
    deliverer_ = std::thread([this] { deliverLoop(); });
}

// Connects the signals before the handler is attached to the node, so the first ioctl already
// finds them in place.
void FakeDevice::attach()
{
    UnseenByTsan unseen;
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(handleIoctlThunk), this);
    g_signal_connect(handler_, "client-connected", G_CALLBACK(clientConnectedThunk), this);
    umockdev_testbed_attach_ioctl(testbed(), devnode_.c_str(), handler_, nullptr);
}

// The derived destructor calls this while its overrides still exist. The base destructor calls it
// again, and the null check makes that second call do nothing.
void FakeDevice::detach()
{
    if (handler_ == nullptr)
        return;
    UnseenByTsan unseen;
    // A host that still has the node open keeps umockdev's handler alive: its ioctls must
    // no longer reach this object.
    g_signal_handlers_disconnect_by_data(handler_, this);
    umockdev_testbed_detach_ioctl(testbed(), devnode_.c_str(), nullptr);
    g_object_unref(handler_);
    handler_ = nullptr;
}

// Takes things down in the order of who uses them: first the delivery thread, which calls
// queueIn(), then the ioctl handler, then the device in the testbed, and last the FIFO and the
// URBs. Delayed messages still waiting are dropped.
FakeDevice::~FakeDevice()
{
    {
        // Set under delayMutex_, so the loop cannot check the flag, miss the change and then sleep
        // through the notification.
        std::lock_guard<std::mutex> lock(delayMutex_);
        stopping_ = true;
    }
    delayCv_.notify_all();
    deliverer_.join();
    detach();
    {
        UMockdevTestbed* tb = testbed();
        UnseenByTsan unseen;
        // The event goes out while the device still exists in the testbed; removing it first would
        // leave the event without a device.
        umockdev_testbed_uevent(tb, syspath_.c_str(), "remove");
        umockdev_testbed_remove_device(tb, syspath_.c_str());
    }
    // A handler still running on umockdev's thread holds mutex_ while it touches this
    // device: let it finish before anything is freed.
    std::lock_guard<std::mutex> lock(mutex_);
    if (fifo_ >= 0)
        close(fifo_);
    for (Urb* u : pending_)
        delete u;
    for (Urb* u : reapable_)
        delete u;
}

// The default leaves each request to standardControl(); a device class overrides this for its own
// requests.
int FakeDevice::onControl(const ControlSetup&, uint8_t*)
{
    return kUnhandled;
}

void FakeDevice::onOut(uint8_t, const uint8_t*, int) {}

// Hands the message to waiting IN URBs at once and then refreshes the FIFO, so a host that is
// polling wakes up. It takes mutex_, so it must not be called with that held; onControl() and
// onOut() run without it and may call this.
void FakeDevice::queueIn(uint8_t ep, const std::vector<uint8_t>& data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    inQueue_.push_back(InMessage{ep, data});
    matchInLocked();
    updatePollLocked();
}

void FakeDevice::queueInLater(uint8_t ep, unsigned delayMs, const std::vector<uint8_t>& data)
{
    {
        std::lock_guard<std::mutex> lock(delayMutex_);
        auto base = std::chrono::steady_clock::now();
        // Delays add up while messages wait: 50 ms and then 30 ms queued at the same moment fall
        // due after 50 and 80 ms. This also keeps the queue sorted by time, so its front is the
        // next one due.
        if (!delayed_.empty())
            base = std::max(base, delayed_.back().due);
        delayed_.push_back(Delayed{base + std::chrono::milliseconds(delayMs), ep, data});
    }
    delayCv_.notify_all();
}

// Sleeps until the front message is due and passes it to queueIn(). A wake-up before that time, by
// a new message or by the destructor, goes round the loop again so that stopping_ is checked.
void FakeDevice::deliverLoop()
{
    std::unique_lock<std::mutex> lock(delayMutex_);
    while (!stopping_) {
        if (delayed_.empty()) {
            delayCv_.wait(lock);
            continue;
        }
        if (delayCv_.wait_until(lock, delayed_.front().due) != std::cv_status::timeout &&
            std::chrono::steady_clock::now() < delayed_.front().due)
            continue;
        Delayed next = std::move(delayed_.front());
        delayed_.pop_front();
        // Released so that delayMutex_ and mutex_ are not held together, and so that
        // queueInLater() is not held up during the delivery. The message was moved out of the
        // queue beforehand.
        lock.unlock();
        queueIn(next.ep, next.data);
        lock.lock();
    }
}

std::vector<uint8_t> FakeDevice::takeOut(uint8_t ep)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t> out;
    // Only the endpoint number counts, without the direction bit, the same key as handleIoctl()
    // uses when it logs. The swap empties the log in one step; an endpoint never written to gives
    // an empty result.
    out.swap(outLog_[ep & 0x0f]);
    return out;
}

// Replaces what is left of an earlier count rather than adding to it, so 0 clears the fault.
void FakeDevice::refuseClaims(unsigned n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    refuseClaims_ = n;
}

// Also replaces any earlier fault. kHoldWrite is positive, so it cannot be mistaken for a negative
// errno.
void FakeDevice::failWrites(unsigned n, int status, int moved)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failWrites_ = n;
    failWriteStatus_ = status;
    failWriteMoved_ = moved;
}

DeviceCounters FakeDevice::counters()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

// Keeps the FIFO full (not writable) while nothing can be reaped, drained when something can.
void FakeDevice::updatePollLocked()
{
    const bool want = !reapable_.empty();
    if (fifo_ < 0 || want == fifoReady_)
        return;
    if (want) {
        char sink[65536];
        // Reads until the empty FIFO reports an error, which leaves it writable and so wakes a
        // poll for POLLOUT.
        while (read(fifo_, sink, sizeof sink) > 0) {
        }
    } else {
        static const char zeros[4096] = {0};
        // A write of this size to a nonblocking pipe is refused when it does not fit whole, so the
        // single bytes afterwards fill up any room that remains.
        while (write(fifo_, zeros, sizeof zeros) > 0) {
        }
        while (write(fifo_, zeros, 1) > 0) {
        }
    }
    fifoReady_ = want;
}

// Answers the requests that each USB device must know from info_, cutting replies to the wLength
// the host asked for. Anything else returns -EPIPE, which a host sees as a stall.
int FakeDevice::standardControl(const ControlSetup& s, uint8_t* data)
{
    const int wlen = s.length;
    if (s.requestType == USB_DIR_IN && s.request == USB_REQ_GET_DESCRIPTOR) {
        const int type = s.value >> 8, idx = s.value & 0xff;
        if (type == USB_DT_DEVICE) {
            const int n = std::min(wlen, 18);
            std::memcpy(data, info_.descriptors.data(), size_t(n));
            return n;
        }
        if (type == USB_DT_CONFIG) {
            // Everything after the 18-byte device descriptor is the configuration; its index is
            // not looked at. A host that asks for 9 bytes to learn the total length gets just
            // those 9.
            const int n = std::min(wlen, int(info_.descriptors.size()) - 18);
            std::memcpy(data, info_.descriptors.data() + 18, size_t(n));
            return n;
        }
        if (type != USB_DT_STRING)
            return -EPIPE;
        // String 0 is the list of languages: one entry, 0x0409, US English, low byte first.
        if (idx == 0) {
            static const uint8_t langs[4] = {4, USB_DT_STRING, 0x09, 0x04};
            const int n = std::min(wlen, 4);
            std::memcpy(data, langs, size_t(n));
            return n;
        }
        const std::string* str = idx == 1 ? &info_.manufacturer : idx == 2 ? &info_.product : nullptr;
        if (idx == 3 && info_.serial)
            str = &*info_.serial;
        if (str == nullptr)
            return -EPIPE;
        uint8_t tmp[256];
        int n = 2;
        // Each byte becomes one UTF-16LE unit, so plain ASCII comes out right while multi-byte
        // UTF-8 would not. The descriptor stops at 254 bytes, which is 2 of header and 126
        // characters.
        for (size_t i = 0; i < str->size() && n + 2 <= 254; ++i) {
            tmp[n++] = uint8_t((*str)[i]);
            tmp[n++] = 0;
        }
        // Holds the full length even when the reply is cut: "AB" with wLength 4 returns 06 03 41
        // 00, which tells the host to ask for 6.
        tmp[0] = uint8_t(n);
        tmp[1] = USB_DT_STRING;
        n = std::min(n, wlen);
        std::memcpy(data, tmp, size_t(n));
        return n;
    }
    if (s.requestType == USB_DIR_IN && s.request == USB_REQ_GET_STATUS && wlen >= 2) {
        data[0] = data[1] = 0;
        return 2;
    }
    if (s.requestType == USB_DIR_IN && s.request == USB_REQ_GET_CONFIGURATION && wlen >= 1) {
        // Agrees with the bConfigurationValue attribute set in the constructor.
        data[0] = 1;
        return 1;
    }
    if ((s.requestType == 0 && s.request == USB_REQ_SET_CONFIGURATION) ||
        (s.requestType == USB_RECIP_ENDPOINT && s.request == USB_REQ_CLEAR_FEATURE))
        return 0;
    return -EPIPE;
}

int FakeDevice::control(const ControlSetup& s, uint8_t* data)
{
    const int r = onControl(s, data);
    return r == kUnhandled ? standardControl(s, data) : r;
}

// Gives queued IN messages to waiting URBs in the order of their submission. A long message is
// spread over several: 10 bytes into URBs of 4 give 4, 4 and 2. One URB does not join two
// messages, and an empty message completes its URB with 0 bytes. The caller holds mutex_ and calls
// updatePollLocked() afterwards.
void FakeDevice::matchInLocked()
{
    for (auto it = pending_.begin(); it != pending_.end();) {
        Urb* u = *it;
        auto m = std::find_if(inQueue_.begin(), inQueue_.end(), [&](const InMessage& q) { return q.ep == u->ep; });
        // Later URBs may be for another endpoint that does have data, so the walk goes on.
        if (m == inQueue_.end()) {
            ++it;
            continue;
        }
        const size_t n = std::min(size_t(u->length), m->data.size() - m->offset);
        u->inData.assign(m->data.begin() + long(m->offset), m->data.begin() + long(m->offset + n));
        m->offset += n;
        u->status = 0;
        u->actual = int(n);
        if (m->offset >= m->data.size())
            inQueue_.erase(m);
        reapable_.push_back(u);
        it = pending_.erase(it);
    }
}

// The kernel drops the URBs of a closed fd; umockdev does not say when one closes.
void FakeDevice::purgeClosedLocked()
{
    for (std::list<Urb*>* l : {&pending_, &reapable_}) {
        for (auto it = l->begin(); it != l->end();) {
            // Freed without a completion, as nobody is left to reap them.
            if (!umockdev_ioctl_client_get_connected((*it)->client)) {
                delete *it;
                it = l->erase(it);
            } else {
                ++it;
            }
        }
    }
}

int FakeDevice::handleIoctlThunk(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    static_cast<FakeDevice*>(self)->handleIoctl(client);
    // TRUE tells umockdev that the request was dealt with here; handleIoctl() completes the client
    // itself.
    return TRUE;
}

void FakeDevice::clientConnectedThunk(UMockdevIoctlBase*, UMockdevIoctlClient*, void* self)
{
    auto* d = static_cast<FakeDevice*>(self);
    std::lock_guard<std::mutex> lock(d->mutex_);
    d->purgeClosedLocked();
    // Since a close is not announced, claims left by the previous host are dropped when the node
    // is next opened.
    d->claimed_ = 0;
}

// Answers one usbdevfs request: fetches the argument, changes the state under mutex_ and completes
// the client with a result and an errno. Cases set ret and eno and break, so that the FIFO update,
// the release of data and the completion at the end are shared.
void FakeDevice::handleIoctl(UMockdevIoctlClient* client)
{
    const unsigned long req = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const gsize size = _IOC_SIZE(req);
    UMockdevIoctlData* data = nullptr;
    long ret = 0;
    int eno = 0;
    // For a discard the argument is itself the address of the client's URB, used as a key and not
    // fetched as a structure.
    if (size > 0 && req != USBDEVFS_DISCARDURB) {
        data = umockdev_ioctl_data_resolve(arg, 0, size, nullptr);
        if (data == nullptr) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    purgeClosedLocked();
    switch (req) {
    case USBDEVFS_GET_CAPABILITIES:
        *reinterpret_cast<guint32*>(data->data) = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                                  USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        break;
    case USBDEVFS_CLAIMINTERFACE: {
        const unsigned ifc = *reinterpret_cast<unsigned*>(data->data);
        ++counters_.claims;
        // EBUSY is what the kernel gives for an interface in use. After refuseClaims(2) two claims
        // fail whether or not a driver is bound, and the third depends on the driver alone.
        if (refuseClaims_ > 0 || (driverBound_ & (1u << ifc))) {
            if (refuseClaims_ > 0)
                --refuseClaims_;
            ++counters_.refusedClaims;
            ret = -1;
            eno = EBUSY;
        } else {
            claimed_ |= 1u << ifc;
        }
        break;
    }
    case USBDEVFS_RELEASEINTERFACE: {
        const unsigned ifc = *reinterpret_cast<unsigned*>(data->data);
        if (!(claimed_ & (1u << ifc))) {
            ret = -1;
            eno = EINVAL;
        } else {
            claimed_ &= ~(1u << ifc);
        }
        break;
    }
    case USBDEVFS_GETDRIVER: {
        auto* g = reinterpret_cast<usbdevfs_getdriver*>(data->data);
        // A claim comes before a bound driver, as usbfs is itself the driver of a claimed
        // interface.
        if (claimed_ & (1u << g->interface))
            g_strlcpy(g->driver, "usbfs", sizeof g->driver);
        else if (driverBound_ & (1u << g->interface))
            g_strlcpy(g->driver, "zz-driver", sizeof g->driver);
        else {
            ret = -1;
            eno = ENODATA;
        }
        break;
    }
    case USBDEVFS_IOCTL: {
        auto* c = reinterpret_cast<usbdevfs_ioctl*>(data->data);
        // Only detaching a driver is supported. With none bound the host gets ENODATA, and other
        // codes, such as reconnecting the driver, get ENOTTY.
        if (static_cast<unsigned long>(c->ioctl_code) == USBDEVFS_DISCONNECT && (driverBound_ & (1u << c->ifno))) {
            driverBound_ &= ~(1u << c->ifno);
            ++counters_.detaches;
        } else {
            ret = -1;
            eno = static_cast<unsigned long>(c->ioctl_code) == USBDEVFS_DISCONNECT ? ENODATA : ENOTTY;
        }
        break;
    }
    case USBDEVFS_DISCONNECT_CLAIM: {
        auto* c = reinterpret_cast<usbdevfs_disconnect_claim*>(data->data);
        driverBound_ &= ~(1u << c->interface);
        claimed_ |= 1u << c->interface;
        break;
    }
    case USBDEVFS_RESET:
        ++counters_.resets;
        break;
    // These succeed without changing anything; in particular, clearing a halt does not clear a
    // fault set by failWrites().
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
        break;
    case USBDEVFS_GET_SPEED:
        // The speed travels as the ioctl's return value and matches the 480 in the speed
        // attribute.
        ret = USB_SPEED_HIGH;
        break;
    case USBDEVFS_SUBMITURB: {
        auto* su = reinterpret_cast<usbdevfs_urb*>(data->data);
        auto* u = new Urb(client, data, su->endpoint, su->buffer_length);
        data = nullptr; // the Urb keeps the reference
        if (su->buffer_length > 0)
            u->buf = umockdev_ioctl_data_resolve(u->urb, G_STRUCT_OFFSET(usbdevfs_urb, buffer),
                                                 gsize(su->buffer_length), nullptr);
        if (su->type == USBDEVFS_URB_TYPE_CONTROL) {
            usb_ctrlrequest s;
            // A control URB's buffer starts with the 8-byte setup packet and the data stage
            // follows it, hence the + 8 below. The actual length counts the data alone.
            std::memcpy(&s, u->buf->data, sizeof s);
            const ControlSetup setup{s.bRequestType, s.bRequest, s.wValue, s.wIndex, s.wLength};
            // During the call u is in neither list, so a purge by another handler cannot free it.
            lock.unlock(); // device classes may take their own locks
            const int r = control(setup, u->buf->data + 8);
            lock.lock();
            u->status = r < 0 ? r : 0;
            u->actual = r < 0 ? 0 : r;
            reapable_.push_back(u);
        } else if (su->type == USBDEVFS_URB_TYPE_BULK || su->type == USBDEVFS_URB_TYPE_INTERRUPT) {
            if (su->endpoint & USB_DIR_IN) {
                // umockdev copies a buffer back only where it changed; invert it now so the
                // reply written at reap time always differs (valgrind sees it as written).
                if (u->buf != nullptr) {
                    for (int i = 0; i < su->buffer_length; ++i)
                        u->buf->data[i] ^= 0xff;
                    u->scrambled = true;
                }
                pending_.push_back(u);
                // Data may have been queued before the host asked for it, in which case the URB
                // completes straight away.
                matchInLocked();
            } else {
                ++counters_.outUrbs;
                if (failWrites_ > 0 && failWriteStatus_ == kHoldWrite) {
                    --failWrites_;
                    pending_.push_back(u); // no IN message ever matches an OUT endpoint
                } else if (failWrites_ > 0) {
                    --failWrites_;
                    // The bytes of a failed write are neither logged nor passed to onOut(). The
                    // count moved is capped at the URB's size: 5 moved of a 3-byte URB reports 3.
                    u->status = failWriteStatus_;
                    u->actual = std::min(failWriteMoved_, su->buffer_length);
                    reapable_.push_back(u);
                } else {
                    reapable_.push_back(u);
                    u->status = 0;
                    u->actual = su->buffer_length;
                    std::vector<uint8_t>& log = outLog_[su->endpoint & 0x0f];
                    const uint8_t* bytes = u->buf != nullptr ? u->buf->data : nullptr;
                    // Once the lock is released u can be reaped and freed, so the bytes and the
                    // endpoint are copied for onOut() first.
                    const std::vector<uint8_t> copy(bytes, bytes + (bytes ? su->buffer_length : 0));
                    log.insert(log.end(), copy.begin(), copy.end());
                    const uint8_t ep = su->endpoint;
                    // Refreshed before the callback, so the host can see its write as complete
                    // while onOut() is still running.
                    updatePollLocked();
                    lock.unlock();
                    onOut(ep, copy.data(), int(copy.size()));
                    lock.lock();
                }
            }
        } else {
            // Other types, such as isochronous, are refused. Deleting u also releases the
            // argument, which it owned by then.
            delete u;
            ret = -1;
            eno = EINVAL;
        }
        break;
    }
    case USBDEVFS_DISCARDURB: {
        const gulong addr = *reinterpret_cast<gulong*>(arg->data);
        // Both the client and the address must match, since two processes may use the same
        // address. A URB that has already completed is not found here and gives EINVAL; the host
        // then reaps its normal result.
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [&](Urb* u) { return u->client == client && u->urb->client_addr == addr; });
        if (it == pending_.end()) {
            ret = -1;
            eno = EINVAL;
        } else {
            (*it)->status = -ENOENT;
            (*it)->actual = 0;
            // A cancelled URB still has to be reaped; the host learns from its status that it was
            // cancelled.
            reapable_.push_back(*it);
            pending_.erase(it);
            ++counters_.discards;
        }
        break;
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        // The oldest completion of this client goes first; URBs of other clients are left in
        // place.
        auto it = std::find_if(reapable_.begin(), reapable_.end(), [&](Urb* u) { return u->client == client; });
        if (it == reapable_.end()) {
            ret = -1;
            // The blocking form does not wait either: the host gets EAGAIN and is expected to poll
            // the node.
            eno = EAGAIN;
            break;
        }
        Urb* u = *it;
        reapable_.erase(it);
        auto* ru = reinterpret_cast<usbdevfs_urb*>(u->urb->data);
        ru->status = u->status;
        ru->actual_length = u->actual;
        if (u->buf != nullptr && u->scrambled) {
            umockdev_ioctl_data_reload(u->buf, nullptr); // the client's buffer, inverted
            const int n = int(u->inData.size());
            if (n > 0)
                std::memcpy(u->buf->data, u->inData.data(), size_t(n));
            // Inverting a second time restores the bytes the device did not fill: with 3 received
            // in a buffer of 8, the last 5 read as they did before the submission.
            for (int i = n; i < u->length; ++i)
                u->buf->data[i] ^= 0xff;
        }
        // Gives the host back the address of the URB it submitted, which is how it recognises
        // which transfer has ended.
        umockdev_ioctl_data_set_ptr(data, 0, u->urb);
        delete u;
        break;
    }
    default:
        ret = -1;
        eno = ENOTTY;
    }
    // Cases may have added or removed completions, so the FIFO is brought into line once, before
    // the host is let go on.
    updatePollLocked();
    lock.unlock();
    if (data != nullptr)
        g_object_unref(data);
    umockdev_ioctl_client_complete(client, ret, eno);
}

} // namespace zzemu::usb
