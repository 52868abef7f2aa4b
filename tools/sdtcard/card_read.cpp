// SPDX-License-Identifier: Apache-2.0
#include "card_read.h"

#include "messages.h"
#include "reader.h"
#include "zuzarizez.h"

namespace sdtcard {

namespace {

// Reads a card with one library call and turns the outcome into an exit code, the card's blocks or
// an error text. readCard and eventFailure both name the failed step through stepName, so a single
// read and a watcher describe the same failure in the same words.
const char* stepName(int step, bool withFingerprint)
{
    switch (step) {
    case ZZ_READ_STEP_FIND:
        return tr("find card");
    case ZZ_READ_STEP_SELECT:
        return tr("select card");
    default:
        return withFingerprint ? tr("read base message with fingerprint") : tr("read base message");
    }
}

} // namespace

ExitCode readCard(void* reader, bool withFingerprint, CardBlocks& blocks, std::string& error)
{
    // Full-size buffers, because SDT_ReadCard is given no capacities; they are cut to the reported
    // lengths after success. Without the fingerprint its buffer is empty, null is passed and its
    // length starts at 0.
    std::vector<unsigned char> text(ZZ_BLOCK_MAX_SIZE), photo(ZZ_BLOCK_MAX_SIZE),
        fingerprint(withFingerprint ? ZZ_BLOCK_MAX_SIZE : 0);
    unsigned textLen = 0, photoLen = 0, fingerprintLen = 0;
    int step = 0;
    const int r = SDT_ReadCard(reader, text.data(), &textLen, photo.data(), &photoLen,
                               withFingerprint ? fingerprint.data() : nullptr, &fingerprintLen, &step);
    // An empty field has its own exit code and names no step. On either failure blocks is left as
    // it was.
    switch (SDT_ResultClass(ZZ_FAMILY_SDT, r)) {
    case ZZ_CLASS_SUCCESS:
        break;
    case ZZ_CLASS_NO_CARD:
        error = tr("no card in the field");
        return kExitNoCard;
    default:
        error = sdtFailure(stepName(step, withFingerprint), r);
        return kExitCommandFailed;
    }
    text.resize(textLen);
    photo.resize(photoLen);
    fingerprint.resize(fingerprintLen);
    blocks = CardBlocks{std::move(text), std::move(photo), std::move(fingerprint), withFingerprint};
    return kExitOk;
}

} // namespace sdtcard

namespace sdtcard {

std::string eventFailure(const ZZ_WatchEvent& e, bool withFingerprint)
{
    if (e.kind == ZZ_EVENT_READ_FAILED)
        return sdtFailure(stepName(e.step, withFingerprint), e.result);
    // A failed open has a result from another family, so its text must be looked up there and not
    // through sdtFailure.
    if (e.family == ZZ_FAMILY_OPEN)
        return format(tr("reader lost: cannot open it: %s"), resultText(ZZ_FAMILY_OPEN, e.result));
    return sdtFailure(tr("reader lost"), e.result);
}

} // namespace sdtcard
