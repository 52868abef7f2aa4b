// SPDX-License-Identifier: Apache-2.0
// sdtcard watch: reads every card put on the reader until interrupted, through the library's
// watcher.
#include "card_read.h"
#include "commands.h"
#include "exit_codes.h"
#include "reader.h"
#include "text_output.h"

#include <csignal>
#include <memory>
#include <pthread.h>
#include <thread>

namespace sdtcard {

namespace {

constexpr int kPollMs = 250;

struct WatchOptions {
    ReaderOptions reader;
    LogOptions log;
    bool fingerprint = false;
    bool json = false;
};

void note(const std::string& message)
{
    std::fprintf(stderr, "sdtcard: %s\n", message.c_str());
}

void show(const ZZ_WatchEvent& placed, bool json)
{
    if (json) {
        std::printf("%s\n", cardJson(placed.card, false).c_str());
    } else {
        printText(stdout, eventRecord(placed), "");
        std::printf("\n");
    }
    std::fflush(stdout);
}

int run(const WatchOptions& o)
{
    std::string error;
    if (!applyLog(o.log, error))
        return fail(kExitUsage, error);
    ZZ_Watcher* watcher = watchReader(o.reader, kPollMs, o.fingerprint);
    if (watcher == nullptr)
        return fail(kExitNoReader, "no reader to watch");
    // The stop signals are taken by a thread of their own, which cancels the watcher: the
    // wait for the next event ends at once.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        SDT_WatcherCancel(watcher);
    });
    auto e = std::make_unique<ZZ_WatchEvent>();
    int result = ZZ_SW_SUCCESS;
    while ((result = SDT_WatcherNext(watcher, -1, e.get())) == ZZ_SW_SUCCESS) {
        switch (e->kind) {
        case ZZ_EVENT_CARD_PLACED:
            show(*e, o.json);
            break;
        case ZZ_EVENT_READ_FAILED:
            note(eventFailure(*e, o.fingerprint));
            break;
        case ZZ_EVENT_READER_LOST:
            note(eventFailure(*e, o.fingerprint) + "; waiting for the reader");
            break;
        case ZZ_EVENT_READER_BACK:
            note("reader back");
            break;
        default:
            break;
        }
    }
    // The watcher failed: wake the stopper, which takes SIGTERM in sigwait (nothing is killed).
    if (result != ZZ_ERR_CANCELLED)
        pthread_kill(stopper.native_handle(), SIGTERM); // NOLINT(bugprone-bad-signal-to-kill-thread)
    stopper.join();
    SDT_WatcherClose(watcher);
    return result == ZZ_ERR_CANCELLED ? kExitOk : fail(kExitCommandFailed, SDT_ResultText(ZZ_FAMILY_SDT, result));
}

} // namespace

Command addWatchCommand(CLI::App& program)
{
    auto o = std::make_shared<WatchOptions>();
    CLI::App* app = program.add_subcommand(
        "watch", "wait for cards and print each card read, until interrupted; a card left in the field is read "
                 "once, a reader that goes away is reported and waited for");
    addReaderOptions(*app, o->reader);
    addLogOptions(*app, o->log);
    app->add_flag("--fingerprint", o->fingerprint, "read the base message with the fingerprint block");
    app->add_flag("--json", o->json, "print one JSON line per card instead of text");
    return {app, [o] { return run(*o); }};
}

} // namespace sdtcard
