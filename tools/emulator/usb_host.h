// SPDX-License-Identifier: Apache-2.0
// sdt-emulator --usb: emulated USB readers for another program, which runs under the
// umockdev preload and sees them as attached devices until it exits.
#pragma once

#include <string>

namespace zzemu {

struct UsbHostOptions {
    int readers = 1;           // USB readers attached, on bus 1 from address 2 on
    std::string card = "none"; // what --card names: a sample card, "none" or a card file
};

// Attaches the readers, runs command (argv-style, null-terminated) with them and serves
// them until it exits; then removes them (the testbed goes at exit). Returns the command's exit
// status (128 + signal when it was killed), or 127 when it could not be started.
int runUsbHost(const UsbHostOptions& options, char* const* command);

// The command line "sdt-emulator --usb [--readers N] [--card CARD] -- COMMAND [ARG...]":
// runs runUsbHost, or prints the usage and returns 2.
int usbHostMain(int argc, char** argv);

} // namespace zzemu
