// Following the reader's field from poll to poll: the reader opened (again, once it went
// away), a card told apart from the one already read, the card's leaving, the reader's
// going and coming back. Shared by the commands that wait for cards.
#pragma once

#include "card_record.h"
#include "options.h"
#include "reader.h"

#include <string>
#include <vector>

namespace sdtcard {

struct FieldEvent {
    enum class Kind {
        Card,        // a card came into the field and was read: blocks
        ReadFailed,  // a card came but could not be read: message
        CardRemoved, // the card read before has left the field
        ReaderLost,  // the reader could not be opened or stopped answering: message
        ReaderBack,  // the reader answers again
    };
    Kind kind;
    CardBlocks blocks;
    std::string message;
};

class FieldWatch {
public:
    FieldWatch(ReaderOptions options, bool withFingerprint)
        : options_(std::move(options)), withFingerprint_(withFingerprint)
    {
    }

    // One look at the field; what changed since the last. A reader that is away is tried
    // again at every poll.
    std::vector<FieldEvent> poll();
    // True while the reader is reported gone: callers poll less often then.
    bool readerAway() const { return away_; }
    // The open reader for commands between polls, or nullptr with `error` saying why.
    void* handle(std::string& error);
    // How the open reader was named: its kind and port, or its USB ids and serial.
    const ReaderInfo& info() const { return info_; }

private:
    std::vector<FieldEvent> lost(std::string message);

    ReaderOptions options_;
    bool withFingerprint_;
    Reader reader_;
    ReaderInfo info_;
    std::string openError_;
    bool away_ = false;        // reported gone, not yet answering again
    bool cardInField_ = false; // the card there has been read (or tried once)
};

} // namespace sdtcard
