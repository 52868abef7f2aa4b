// SPDX-License-Identifier: Apache-2.0
// Tests against emulated USB devices: the program runs under the umockdev preload (CTest
// arranges it); each fixture attaches its devices to the process's one testbed.
#pragma once

#include "fake_device.h"
#include "support/logprintf.h"
#include "zuzarizez.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class UsbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zzemu::usb::preloadActive())
            << "run this program under the umockdev preload (umockdev-wrapper); CTest does so";
        char name[] = "/tmp/zz_usblog_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        logPath_ = name;
        XConfigLog(7, 2, logPath_.data()); // silent unless a test turns tracing on
    }
    void TearDown() override
    {
        XSetLogLevel(7);
        std::remove(logPath_.c_str());
    }
    // From now on traces (level 3) and dumps go to the test's log file.
    void traceOn() { XSetLogLevel(3); }
    // The log so far, and forgets it.
    std::string takeLog()
    {
        std::ifstream in(logPath_);
        std::ostringstream s;
        s << in.rdbuf();
        std::ofstream(logPath_, std::ios::trunc).close();
        return s.str();
    }
    static _XUSBDevice record(uint16_t vid, uint16_t pid, const char* serial, uint32_t bus = 0, uint32_t address = 0)
    {
        _XUSBDevice d{};
        d.vid = vid;
        d.pid = pid;
        snprintf(d.serialNumber, sizeof d.serialNumber, "%s", serial);
        d.bus_number = bus;
        d.device_address = address;
        return d;
    }

private:
    std::string logPath_;
};
