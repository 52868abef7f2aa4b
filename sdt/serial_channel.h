// SPDX-License-Identifier: Apache-2.0
// A reader channel over a serial port.
#pragma once

#include "sdt/channel.h"
#include "transport/serial.h"

#include <chrono>
#include <memory>

class SerialChannel : public Channel {
public:
    // Opens the port at baud, 8N1, no flow control; check isOpen() afterwards (and
    // port().openError() for why not).
    SerialChannel(const char* port, int baud);
    bool isOpen() const { return port_->isOpen(); }
    serial::Serial& port() { return *port_; }

    int writeFrame(const uint8_t* data, int size) override;
    int readSome(uint8_t* chunk, int wanted) override;
    void awaitReply(int shortestFrame, unsigned maxMs) override;
    void settle(int missing, unsigned maxMs) override;
    uint32_t byteTimeNs() const override { return port_->byteTimeNs(); }
    void dropUntilQuiet(unsigned maxMs) override;
    int close() override;

private:
    std::unique_ptr<serial::Serial> port_;
    bool stillBusy_ = false; // the last wait for quiet ran out while bytes still came
    // When the last command written has crossed the line, as far as its wire time goes.
    std::chrono::steady_clock::time_point commandAcross_{};
    // The reader has sent a reply at line rate: the port ran dry before the shortest frame
    // was in. Learnt once, for the channel's life.
    bool atLineRate_ = false;
    int replyShortest_ = 0; // of the reply being read
    int replyBytes_ = 0;    // bytes read since its wait began
};
