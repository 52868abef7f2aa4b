#include "signals.h"

#include <ctime>
#include <unistd.h>

namespace sdtcard {

namespace {
volatile sig_atomic_t g_stop = 0;
void onStop(int) { g_stop = 1; }
} // namespace

void catchStopSignals()
{
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool stopRequested() { return g_stop != 0; }

void sleepUnlessStopped(int ms)
{
    if (g_stop)
        return;
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

void waitForStop()
{
    while (!g_stop)
        pause();
}

} // namespace sdtcard
