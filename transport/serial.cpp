// SPDX-License-Identifier: Apache-2.0
#include "transport/serial.h"

#include "transport/unix.h"

#include <exception>

namespace serial {

// A read and a write may overlap on two threads; two reads (or two writes) take turns.
class Serial::ScopedReadLock {
public:
    explicit ScopedReadLock(SerialImpl* impl) : impl_(impl) { impl_->readLock(); }
    ~ScopedReadLock() { impl_->readUnlock(); }
    ScopedReadLock(const ScopedReadLock&) = delete;
    ScopedReadLock& operator=(const ScopedReadLock&) = delete;

private:
    SerialImpl* impl_;
};

class Serial::ScopedWriteLock {
public:
    explicit ScopedWriteLock(SerialImpl* impl) : impl_(impl) { impl_->writeLock(); }
    ~ScopedWriteLock() { impl_->writeUnlock(); }
    ScopedWriteLock(const ScopedWriteLock&) = delete;
    ScopedWriteLock& operator=(const ScopedWriteLock&) = delete;

private:
    SerialImpl* impl_;
};

Serial::Serial(const std::string& port, uint32_t baudrate, Timeout timeout, bytesize_t bytesize, parity_t parity,
               stopbits_t stopbits, flowcontrol_t flowcontrol)
    : pimpl_(new SerialImpl(port, baudrate, bytesize, parity, stopbits, flowcontrol))
{
    pimpl_->setTimeout(timeout);
}

Serial::~Serial()
{
    delete pimpl_;
}

bool Serial::isOpen() const
{
    return pimpl_->isOpen();
}

int Serial::openError() const
{
    return pimpl_->openError();
}

bool Serial::lineLost() const
{
    return pimpl_->lineLost();
}

size_t Serial::available()
{
    return pimpl_->available();
}
void Serial::discardInput()
{
    pimpl_->discardInput();
}

// No lock: the exchange waits here while a reader may still be answering.
bool Serial::waitReadable(uint32_t ms)
{
    return pimpl_->waitReadable(ms);
}

// No lock either: it only sleeps.
void Serial::waitByteTimes(size_t count, uint32_t maxMs)
{
    pimpl_->waitByteTimes(count, maxMs);
}

std::string Serial::read(size_t size)
{
    std::string result;
    try {
        result.resize(size);
    } catch (const std::exception&) {
        return std::string(); // no room for size bytes: nothing is read
    }
    result.resize(read(reinterpret_cast<uint8_t*>(&result[0]), size));
    return result;
}

size_t Serial::read(uint8_t* buf, size_t size)
{
    ScopedReadLock lock(pimpl_);
    return pimpl_->read(buf, size);
}

size_t Serial::write(const uint8_t* data, size_t size)
{
    ScopedWriteLock lock(pimpl_);
    return pimpl_->write(data, size);
}

int Serial::fd() const
{
    return pimpl_->fd();
}

uint32_t Serial::byteTimeNs() const
{
    return pimpl_->byteTimeNs();
}

} // namespace serial
