// SPDX-License-Identifier: Apache-2.0
// A virtual reader on a pty behind a link in a private directory, changed through the
// emulator's command language while the library watches it.
#pragma once

#include "reader_control.h"
#include "tools/temp_dir.h"
#include "zuzarizez.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

class WatchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(control.plug(error)) << error;
    }

    // One command of the control language; the test fails when it is refused.
    void command(const std::string& line)
    {
        std::string said;
        ASSERT_TRUE(control.run(line, said)) << line << ": " << said;
    }

    // The base-message reads the reader has answered so far.
    size_t cardReads() const
    {
        size_t n = 0;
        for (const zzemu::RecordedFrame& f : emulator.frames())
            n += f.kind == zzemu::FrameKind::Sdt && f.bytes.size() > 8 && f.bytes[7] == 0x30 && f.bytes[8] == 0x01;
        return n;
    }

    std::vector<unsigned char> cardText()
    {
        return emulator.withReader([](zzemu::VirtualReader& r) { return r.card.card.text; });
    }

    static long msSince(std::chrono::steady_clock::time_point start)
    {
        return long(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }

    TempDir dir;
    const std::string link = (dir.path / "reader").string();
    zzemu::Emulator emulator;
    zzemu::PtyServer server{emulator};
    zzemu::ReaderControl control{emulator, server, link};
};
