// SPDX-License-Identifier: Apache-2.0
// A virtual reader on a pseudo-terminal and a reader handle open on it.
#pragma once

#include "emulator.h"
#include "pty_server.h"
#include "zuzarizez.h"

#include <gtest/gtest.h>

class ReaderOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        handle = SDT_OpenDevice2(nullptr, server.slavePath().c_str(), 115200);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override
    {
        if (handle != nullptr)
            SDT_CloseDevice(handle);
        server.stop();
    }

    zzemu::Emulator emulator;
    zzemu::PtyServer server{emulator};
    void* handle = nullptr;
};
