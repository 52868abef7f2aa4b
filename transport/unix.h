// SPDX-License-Identifier: Apache-2.0
// POSIX terminal implementation behind serial::Serial.
#pragma once

#include "transport/serial.h"

#include <atomic>
#include <pthread.h>
#include <sys/types.h>

namespace serial {

class Serial::SerialImpl {
public:
    // Opens and configures the port at once unless port is empty.
    SerialImpl(const std::string& port, uint32_t baudrate, bytesize_t bytesize, parity_t parity, stopbits_t stopbits,
               flowcontrol_t flowcontrol);
    virtual ~SerialImpl();
    SerialImpl(const SerialImpl&) = delete;
    SerialImpl& operator=(const SerialImpl&) = delete;

    void open();
    // Raw 8-bit line at the stored settings; leaves the port untouched when any step fails.
    void reconfigurePort();
    void close();

    bool isOpen() const { return isOpen_; }
    int openError() const { return openError_; }
    bool lineLost() const { return lineLost_; }
    size_t available();
    void discardInput();
    bool waitReadable(uint32_t ms);
    // Sleeps for count character times on the line, at most maxMs, waking on a hang-up.
    void waitByteTimes(size_t count, uint32_t maxMs);
    size_t read(uint8_t* buf, size_t size);
    size_t write(const uint8_t* data, size_t size);
    void setTimeout(const Timeout& timeout) { timeout_ = timeout; }

    int fd() const { return fd_; }
    uint32_t byteTimeNs() const { return byteTimeNs_; }

    void readLock();
    void readUnlock();
    void writeLock();
    void writeUnlock();

private:
    // One descriptor wait (poll has no FD_SETSIZE ceiling, unlike select); the poll result.
    // Hang-ups and errors are reported whatever the events asked for.
    int pollOne(short events, const timespec& timeout, short& revents);

    std::string port_;
    int fd_ = -1;
    pid_t opener_ = -1; // the process that opened fd_; forked children share the descriptor
    bool isOpen_ = false;
    int openError_ = 0;
    // Set by whichever of a concurrent read and write finds the line hung up or failed.
    std::atomic<bool> lineLost_{false};
    bool xonxoff_ = false;
    bool rtscts_ = false;
    Timeout timeout_;
    uint32_t baudrate_;
    uint32_t byteTimeNs_ = 0;
    parity_t parity_;
    bytesize_t bytesize_;
    stopbits_t stopbits_;
    flowcontrol_t flowcontrol_;
    pthread_mutex_t readMutex_;
    pthread_mutex_t writeMutex_;
};

} // namespace serial
