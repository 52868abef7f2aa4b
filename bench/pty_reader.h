// SPDX-License-Identifier: Apache-2.0
// A virtual reader on a pty with a reader handle open on it, for the benchmarks.
#pragma once

#include "card_read.h"
#include "emulator.h"
#include "emulator_options.h"
#include "pty_server.h"
#include "zuzarizez.h"

#include <cstdio>
#include <string>

namespace zzbench {

struct PtyReader {
    zzemu::Emulator emulator;
    zzemu::PtyServer server{emulator};
    void* handle = nullptr;

    // Puts the card `card` names (a sample card's name or a card file) in the field.
    bool insertCard(const char* card)
    {
        std::string error;
        if (zzemu::insertCard(card, emulator.reader(), error))
            return true;
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    // Set the emulator up first; then open() serves it and opens the handle.
    bool open(int baud = 115200)
    {
        if (!server.start())
            return false;
        handle = SDT_OpenDevice2(nullptr, server.slavePath().c_str(), baud);
        return handle != nullptr;
    }
    ~PtyReader()
    {
        if (handle != nullptr)
            SDT_CloseDevice(handle);
    }
};

} // namespace zzbench
