// SPDX-License-Identifier: Apache-2.0
// Raw 8-bit serial port channel with a time budget per call.
//
// Only a terminal opens, and only when no one else holds it: the channel takes an exclusive
// lock on the port (and puts the terminal in exclusive mode) until it is closed. A forked
// child that destroys its copy of the channel closes only its descriptor: lock and exclusive
// mode stay with the process that opened the port, and go when that one closes. A port that
// hangs up or fails (an unplugged USB-serial adapter, a closed pty master) stays lost: waits
// end at once, reads give nothing, writes send nothing, until the channel is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <time.h>

namespace serial {

typedef enum { fivebits = 5, sixbits = 6, sevenbits = 7, eightbits = 8 } bytesize_t;
typedef enum { parity_none = 0, parity_odd = 1, parity_even = 2 } parity_t;
typedef enum { stopbits_one = 1, stopbits_two = 2, stopbits_one_point_five = 3 } stopbits_t;
typedef enum { flowcontrol_none = 0, flowcontrol_software = 1, flowcontrol_hardware = 2 } flowcontrol_t;

struct Timeout {
    static uint32_t max() { return 0xFFFFFFFFu; }
    // No inter-byte limit; ms for every read call and every write call.
    static Timeout simpleTimeout(uint32_t ms) { return Timeout(max(), ms, 0, ms, 0); }

    uint32_t interByteTimeoutMs;
    uint32_t readTotalConstantMs;
    uint32_t readPerByteMs;
    uint32_t writeTotalConstantMs;
    uint32_t writePerByteMs;

    explicit Timeout(uint32_t interByte = 0, uint32_t readConstant = 0, uint32_t readPerByte = 0,
                     uint32_t writeConstant = 0, uint32_t writePerByte = 0)
        : interByteTimeoutMs(interByte), readTotalConstantMs(readConstant), readPerByteMs(readPerByte),
          writeTotalConstantMs(writeConstant), writePerByteMs(writePerByte)
    {
    }
};

class Serial {
public:
    Serial(const std::string& port, uint32_t baudrate, Timeout timeout, bytesize_t bytesize, parity_t parity,
           stopbits_t stopbits, flowcontrol_t flowcontrol);
    virtual ~Serial();
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

    bool isOpen() const;
    // Why the port is closed: the errno of the failed open (ENOENT, EACCES, ENOTTY for a path
    // that is not a terminal, EBUSY for a port that another channel or program holds); 0 when
    // it opened or no name was given.
    int openError() const;
    // True once the line has hung up or failed; it stays lost for the channel's life.
    bool lineLost() const;
    // Bytes the operating system holds ready for reading; 0 when closed or on failure.
    size_t available();
    // Waits up to ms for the port to become readable; false on timeout, error or closed port.
    // On a lost line it returns at once: true only while received bytes are still held.
    bool waitReadable(uint32_t ms);
    // Sleeps for the line time of count characters, at most maxMs; a hang-up ends it early.
    void waitByteTimes(size_t count, uint32_t maxMs);
    // Up to size bytes within the read budget; empty when nothing was read.
    std::string read(size_t size);
    // The same into buf (size bytes); the count read.
    size_t read(uint8_t* buf, size_t size);
    // Up to size bytes within the write budget; the count that went out.
    size_t write(const uint8_t* data, size_t size);
    // Throws away what has been received and not read yet.
    void discardInput();

    class SerialImpl;
    // For diagnostics and tests: the descriptor (-1 when closed) and the character time.
    int fd() const;
    uint32_t byteTimeNs() const;

private:
    class ScopedReadLock;
    class ScopedWriteLock;
    SerialImpl* pimpl_;
};

// Deadline on the monotonic clock.
class MillisecondTimer {
public:
    explicit MillisecondTimer(uint32_t ms);
    // Milliseconds until the deadline; negative once it has passed.
    int64_t remaining();

private:
    timespec expiry_;
};

// ms milliseconds as a timespec (whole seconds and the remainder in nanoseconds).
timespec timespec_from_ms(uint32_t ms);

} // namespace serial
