// SIGINT and SIGTERM as a request to stop, for the commands that run until interrupted.
#pragma once

#include <csignal>

namespace sdtcard {

// Installs the handlers (without restarting system calls, so that sleeps end early).
void catchStopSignals();
bool stopRequested();
// Sleeps up to ms milliseconds; returns early when a stop is requested.
void sleepUnlessStopped(int ms);
// Waits until a stop is requested.
void waitForStop();

} // namespace sdtcard
