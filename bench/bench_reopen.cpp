// SPDX-License-Identifier: Apache-2.0
// A program that opens and closes a reader a million times, as a service waiting for its
// reader to come back would: resident memory must stay flat, and a handle closed within
// the last HANDLE_RECORDS_KEPT closes must still be refused.
#include "emulator.h"
#include "pty_server.h"
#include "support/handle_records.h"
#include "zuzarizez.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr long kOpens = 1000000;
constexpr long kWarmUp = 20000; // well past the point where closed records start to be reused

long residentKiB()
{
    long kib = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::strncmp(line, "VmRSS:", 6) == 0)
                kib = std::strtol(line + 6, nullptr, 10);
        std::fclose(f);
    }
    return kib;
}

} // namespace

int main()
{
    zzemu::Emulator emulator;
    zzemu::PtyServer server(emulator);
    if (!server.start())
        return 1;
    const char* port = server.slavePath().c_str();

    // The handles of the last HANDLE_RECORDS_KEPT closes; the oldest is checked before it is
    // replaced, when HANDLE_RECORDS_KEPT - 1 newer closes have passed since its own.
    std::vector<void*> recent(HANDLE_RECORDS_KEPT, nullptr);
    long staleAccepted = 0, failures = 0;
    auto openAndClose = [&](long i) {
        void*& slot = recent[size_t(i) % recent.size()];
        if (slot != nullptr && SDT_GetSAMStatus(slot) != ZZ_ERR_HANDLE)
            ++staleAccepted;
        void* h = SDT_OpenDevice2(nullptr, port, 115200);
        if (h == nullptr || SDT_CloseDevice(h) != 0)
            ++failures;
        slot = h;
    };

    const long atStart = residentKiB();
    long i = 0;
    for (; i < kWarmUp; ++i)
        openAndClose(i);
    const long afterWarmUp = residentKiB();
    const auto t0 = std::chrono::steady_clock::now();
    for (; i < kOpens; ++i)
        openAndClose(i);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long atEnd = residentKiB();
    server.stop();

    std::printf("%ld opens and closes of a reader on a pty; failures %ld, stale handles accepted %ld\n", kOpens,
                failures, staleAccepted);
    std::printf("figure | reopen resident memory at start | %ld | KiB\n", atStart);
    std::printf("figure | reopen resident memory after %ld opens | %ld | KiB\n", kWarmUp, afterWarmUp);
    std::printf("figure | reopen resident memory after %ld opens | %ld | KiB\n", kOpens, atEnd);
    std::printf("figure | reopen resident memory growth after warm-up | %ld | KiB\n", atEnd - afterWarmUp);
    std::printf("figure | reopen opens and closes per second | %.0f | 1/s\n", double(kOpens - kWarmUp) / seconds);
    std::printf("figure | reopen stale handles accepted | %ld | handles\n", staleAccepted);
    return failures == 0 && staleAccepted == 0 ? 0 : 1;
}
