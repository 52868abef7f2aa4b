// SPDX-License-Identifier: Apache-2.0
// Where the reader's commands come from: standard input, and a Unix socket that any number
// of clients may connect to, one command a line. Each command's answer goes to standard
// error and back to the client that sent it.
#pragma once

#include "reader_control.h"

#include <functional>
#include <string>
#include <vector>

namespace zzemu {

class ControlInput {
public:
    ControlInput() = default;
    ~ControlInput();
    ControlInput(const ControlInput&) = delete;
    ControlInput& operator=(const ControlInput&) = delete;

    // Listens on a Unix socket at path (removed again when this goes); false with `error`.
    bool listen(const std::string& path, std::string& error);

    // Serves the commands until stopped() says so, or (endWithStdin) standard input ends.
    // Standard input is read only with readStdin; its end stops the reading, not the
    // serving, unless endWithStdin. `name` begins each line on standard error.
    void serve(ReaderControl& control, bool readStdin, bool endWithStdin, const std::function<bool()>& stopped,
               const std::string& name);

private:
    struct Client {
        int fd;
        std::string pending;
    };
    // Runs the complete lines in `pending`; the answers go to stderr and to replyFd (-1: none).
    void runLines(ReaderControl& control, std::string& pending, int replyFd, const std::string& name);

    int listener_ = -1;
    std::string socketPath_;
    std::vector<Client> clients_;
};

} // namespace zzemu
