// sdtcard watch: reads every card put on the reader until interrupted.
#include "card_read.h"
#include "commands.h"
#include "exit_codes.h"
#include "json_output.h"
#include "reader.h"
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
        std::printf("%s\n", toJson(record).dump().c_str());
    } else {
        printText(stdout, record, "");
        std::printf("\n");
    }
    std::fflush(stdout);
}

int run(const WatchOptions& o)
{
    applyLog(o.log);
    catchStopSignals();
    Reader reader;
    bool readerAway = false; // reported as gone, not yet answering again
    bool cardInField = false; // the card there has been read (or tried once)
    std::string error;
    while (!stopRequested()) {
        if (!reader) {
            reader = openReader(o.reader, error);
            if (!reader) {
                if (!readerAway)
                    note(error + "; waiting for the reader");
                readerAway = true;
                sleepUnlessStopped(kReopenMs);
                continue;
            }
            cardInField = false;
        }
        const int found = SDT_StartFindIDCard(reader.handle(), nullptr);
        if (exchangeFailed(found)) {
            if (!readerAway)
                note(sdtFailure("reader lost", found) + "; waiting for the reader");
            readerAway = true;
            reader.close();
            sleepUnlessStopped(kReopenMs);
            continue;
        }
        if (readerAway)
            note("reader back");
        readerAway = false;
        // A reader may stop reporting a card it has just read; a card that still answers a
        // selection has not left the field.
        const bool there = found == ZZ_SW_CARD_FOUND ||
                           (cardInField && SDT_SelectIDCard(reader.handle(), nullptr) == ZZ_SW_SUCCESS);
        if (there && !cardInField) {
            CardBlocks blocks;
            if (readFoundCard(reader.handle(), o.fingerprint, blocks, error) == kExitOk)
                show(decodeCard(std::move(blocks)), o.json);
            else
                note(error);
        }
        cardInField = there;
        sleepUnlessStopped(kPollMs);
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
