// SPDX-License-Identifier: Apache-2.0
#include "signals.h"

namespace sdtcard {

namespace {
// A handler for SIGINT and SIGTERM only sets this flag, a write that is safe inside a handler, and
// stopRequested() reads it.
volatile sig_atomic_t g_stop = 0;
void onStop(int)
{
    g_stop = 1;
}
} // namespace

void catchStopSignals()
{
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool stopRequested()
{
    return g_stop != 0;
}

} // namespace sdtcard
