// SPDX-License-Identifier: Apache-2.0
// sdtcard watch: reads every card put on the reader until interrupted, through the library's
// watcher.
#include "card_read.h"
#include "commands.h"
#include "exit_codes.h"
#include "messages.h"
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
        return fail(kExitNoReader, tr("no reader to watch"));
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
    // Whether the field may have been seen empty since the last word about it: at the start,
    // after a card left, after the reader came back. The watcher reports changes only, so a
    // poll of what is due now that brings no event means an empty field.
    bool fieldUnsaid = true;
    int result = ZZ_SW_SUCCESS;
    for (;;) {
        result = SDT_WatcherNext(watcher, fieldUnsaid ? 0 : -1, e.get());
        if (result == ZZ_ERR_TIMEOUT && fieldUnsaid) {
            note(tr("waiting for a card"));
            fieldUnsaid = false;
            continue;
        }
        if (result != ZZ_SW_SUCCESS)
            break;
        switch (e->kind) {
        case ZZ_EVENT_CARD_PLACED:
            show(*e, o.json);
            fieldUnsaid = false;
            break;
        case ZZ_EVENT_READ_FAILED:
            note(eventFailure(*e, o.fingerprint));
            fieldUnsaid = false;
            break;
        case ZZ_EVENT_CARD_REMOVED:
            fieldUnsaid = true;
            break;
        case ZZ_EVENT_READER_LOST:
            note(format(tr("%s; waiting for the reader"), eventFailure(*e, o.fingerprint).c_str()));
            fieldUnsaid = false;
            break;
        case ZZ_EVENT_READER_BACK:
            note(tr("reader back"));
            fieldUnsaid = true;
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
    return result == ZZ_ERR_CANCELLED ? kExitOk : fail(kExitCommandFailed, resultText(ZZ_FAMILY_SDT, result));
}

} // namespace

Command addWatchCommand(CLI::App& program)
{
    auto o = std::make_shared<WatchOptions>();
    CLI::App* app = program.add_subcommand(
        "watch", tr("wait for cards and print each card read, until interrupted; a card left in the field is read "
                    "once, a reader that goes away is reported and waited for"));
    addReaderOptions(*app, o->reader);
    addLogOptions(*app, o->log);
    app->add_flag("--fingerprint", o->fingerprint, tr("read the base message with the fingerprint block"));
    app->add_flag("--json", o->json, tr("print one JSON line per card instead of text"));
    return {app, [o] { return run(*o); }};
}

} // namespace sdtcard
