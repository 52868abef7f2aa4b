// SPDX-License-Identifier: Apache-2.0
// A running virtual reader changed from outside: a card placed or taken away, the reader
// unplugged and plugged in again (a new pty behind the same link, as udev's by-id links
// behave), faults set and cleared. One command a line; sdt-emulator and sdtcard emulate take
// them on standard input or a control socket.
#pragma once

#include "pty_server.h"

#include <string>

namespace zzemu {

class ReaderControl {
public:
    // linkPath: where to keep a symbolic link to the current pty ("" for none).
    ReaderControl(Emulator& emulator, PtyServer& server, std::string linkPath);
    ~ReaderControl();
    ReaderControl(const ReaderControl&) = delete;
    ReaderControl& operator=(const ReaderControl&) = delete;

    // Plugs the reader in; false with `error` when no pty or no link could be made.
    bool plug(std::string& error);
    // Hangs the pty up, as a pulled adapter does; the link goes with it, as udev's does.
    void unplug();
    // The path a host should open: the link when there is one, else the pty.
    std::string path() const;

    // Runs one command line. True with what was done in words, or false with what is
    // wrong with the line; nothing is changed then.
    bool run(const std::string& line, std::string& said);

private:
    bool relink(std::string& error);

    Emulator& emulator_;
    PtyServer& server_;
    const std::string linkPath_;
};

// The command language, for the programs' help.
std::string controlHelp();

} // namespace zzemu
