/*
 * Turns repeated polls of a reader into events that report changes only. Each poll opens the
 * reader if necessary, looks for a card and compares the outcome with two flags kept between
 * polls: whether a card was in the field and whether the reader was away.
 */
#include "field_watch.h"

#include "card_read.h"

namespace sdtcard {

void* FieldWatch::handle(std::string& error)
{
    // A failed open is tried again at the next poll. A newly opened reader starts with no known
    // card, so one lying there is read again.
    if (!reader_) {
        reader_ = openReader(options_, openError_, &info_);
        cardInField_ = false;
    }
    if (!reader_)
        error = openError_;
    return reader_.handle();
}

std::vector<FieldEvent> FieldWatch::lost(std::string message)
{
    // One absence is reported once; poll clears the flag when the reader answers again.
    if (away_)
        return {};
    away_ = true;
    std::vector<FieldEvent> events;
    // The card's removal is reported before the loss of its reader.
    if (cardInField_)
        events.push_back({FieldEvent::Kind::CardRemoved, {}, {}});
    cardInField_ = false;
    events.push_back({FieldEvent::Kind::ReaderLost, {}, std::move(message)});
    return events;
}

std::vector<FieldEvent> FieldWatch::poll()
{
    std::string error;
    void* reader = handle(error);
    if (reader == nullptr)
        return lost(error);
    const int found = SDT_StartFindIDCard(reader, nullptr);
    const int cls = SDT_ResultClass(ZZ_FAMILY_SDT, found);
    // No card and a refusal are still answers from a working reader. Anything else closes it, so
    // the next poll opens it afresh.
    if (cls != ZZ_CLASS_SUCCESS && cls != ZZ_CLASS_NO_CARD && cls != ZZ_CLASS_REFUSED) {
        reader_.close();
        return lost(sdtFailure("reader lost", found));
    }
    std::vector<FieldEvent> events;
    if (away_)
        events.push_back({FieldEvent::Kind::ReaderBack, {}, {}});
    away_ = false;
    // A reader may stop reporting a card it has just read; a card that still answers a
    // selection has not left the field.
    const bool there =
        found == ZZ_SW_CARD_FOUND || (cardInField_ && SDT_SelectIDCard(reader, nullptr) == ZZ_SW_SUCCESS);
    if (there && !cardInField_) {
        CardBlocks blocks;
        if (readCard(reader, withFingerprint_, blocks, error) == kExitOk)
            events.push_back({FieldEvent::Kind::Card, std::move(blocks), {}});
        else
            events.push_back({FieldEvent::Kind::ReadFailed, {}, error});
    } else if (!there && cardInField_) {
        events.push_back({FieldEvent::Kind::CardRemoved, {}, {}});
    }
    // Set even after a failed read, so that card is not tried again until it has left.
    cardInField_ = there;
    return events;
}

} // namespace sdtcard
