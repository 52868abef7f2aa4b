// SPDX-License-Identifier: Apache-2.0
#include "card_read.h"

#include "reader.h"
#include "zuzarizez.h"

namespace sdtcard {

namespace {

const char* stepName(int step, bool withFingerprint)
{
    switch (step) {
    case ZZ_READ_STEP_FIND:
        return "find card";
    case ZZ_READ_STEP_SELECT:
        return "select card";
    default:
        return withFingerprint ? "read base message with fingerprint" : "read base message";
    }
}

} // namespace

ExitCode readCard(void* reader, bool withFingerprint, CardBlocks& blocks, std::string& error)
{
    std::vector<unsigned char> text(ZZ_BLOCK_MAX_SIZE), photo(ZZ_BLOCK_MAX_SIZE),
        fingerprint(withFingerprint ? ZZ_BLOCK_MAX_SIZE : 0);
    unsigned textLen = 0, photoLen = 0, fingerprintLen = 0;
    int step = 0;
    const int r = SDT_ReadCard(reader, text.data(), &textLen, photo.data(), &photoLen,
                               withFingerprint ? fingerprint.data() : nullptr, &fingerprintLen, &step);
    switch (SDT_ResultClass(ZZ_FAMILY_SDT, r)) {
    case ZZ_CLASS_SUCCESS:
        break;
    case ZZ_CLASS_NO_CARD:
        error = "no card in the field";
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
    if (e.family == ZZ_FAMILY_OPEN)
        return std::string("reader lost: cannot open it: ") + SDT_ResultText(ZZ_FAMILY_OPEN, e.result);
    return sdtFailure("reader lost", e.result);
}

} // namespace sdtcard
