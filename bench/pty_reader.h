// A virtual reader on a pty with a reader handle open on it, for the benchmarks.
#pragma once

#include "emulator.h"
#include "pty_server.h"
#include "zuzarizez.h"

namespace zzbench {

struct PtyReader {
    zzemu::Emulator emulator;
    zzemu::PtyServer server{emulator};
    void* handle = nullptr;

    // Set the emulator up first; then open() serves it and opens the handle.
    bool open()
    {
        if (!server.start())
            return false;
        handle = SDT_OpenDevice2(nullptr, server.slavePath().c_str(), 115200);
        return handle != nullptr;
    }
    ~PtyReader()
    {
        if (handle != nullptr)
            SDT_CloseDevice(handle);
    }
};

} // namespace zzbench
