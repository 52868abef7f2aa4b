// SPDX-License-Identifier: Apache-2.0
// SIGINT and SIGTERM as a request to stop, for the commands that run until interrupted.
#pragma once

#include <csignal>

namespace sdtcard {

// Installs the handlers (without restarting system calls, so that waits end early).
void catchStopSignals();
bool stopRequested();

} // namespace sdtcard
