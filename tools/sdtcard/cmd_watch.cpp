// sdtcard watch: reads every card put on the reader until interrupted.
#include "commands.h"
#include "exit_codes.h"
#include "field_watch.h"
#include "signals.h"
#include "text_output.h"

#include <memory>

namespace sdtcard {

namespace {

constexpr int kPollMs = 250;
constexpr int kReopenMs = 1000;

struct WatchOptions {
    ReaderOptions reader;
    LogOptions log;
    bool fingerprint = false;
    bool json = false;
};

void note(const std::string& message) { std::fprintf(stderr, "sdtcard: %s\n", message.c_str()); }

void show(const CardRecord& record, bool json)
{
    if (json) {
        std::printf("%s\n", cardJson(record, false).c_str());
    } else {
        printText(stdout, record, "");
        std::printf("\n");
    }
    std::fflush(stdout);
}

int run(const WatchOptions& o)
{
    std::string error;
    if (!applyLog(o.log, error))
        return fail(kExitUsage, error);
    catchStopSignals();
    FieldWatch watch(o.reader, o.fingerprint);
    while (!stopRequested()) {
        for (FieldEvent& e : watch.poll()) {
            switch (e.kind) {
            case FieldEvent::Kind::Card:
                show(decodeCard(std::move(e.blocks)), o.json);
                break;
            case FieldEvent::Kind::ReadFailed:
                note(e.message);
                break;
            case FieldEvent::Kind::ReaderLost:
                note(e.message + "; waiting for the reader");
                break;
            case FieldEvent::Kind::ReaderBack:
                note("reader back");
                break;
            case FieldEvent::Kind::CardRemoved:
                break;
            }
        }
        sleepUnlessStopped(watch.readerAway() ? kReopenMs : kPollMs);
    }
    return kExitOk;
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
