#include "card_read.h"

#include "reader.h"
#include "zuzarizez.h"

namespace sdtcard {

bool exchangeFailed(int result)
{
    return result == ZZ_EXCHANGE_NO_REPLY || result == ZZ_EXCHANGE_NOT_SENT || result == ZZ_EXCHANGE_BAD_REPLY ||
           result == ZZ_ERR_CHECKSUM || result == ZZ_ERR_HANDLE;
}

ExitCode readCard(void* reader, bool withFingerprint, CardBlocks& blocks, std::string& error)
{
    int r = SDT_StartFindIDCard(reader, nullptr);
    if (r != ZZ_SW_CARD_FOUND) {
        error = exchangeFailed(r) ? sdtFailure("find card", r) : "no card in the field";
        return exchangeFailed(r) ? kExitCommandFailed : kExitNoCard;
    }
    return readFoundCard(reader, withFingerprint, blocks, error);
}

ExitCode readFoundCard(void* reader, bool withFingerprint, CardBlocks& blocks, std::string& error)
{
    int r = SDT_SelectIDCard(reader, nullptr);
    if (r != ZZ_SW_SUCCESS) {
        error = sdtFailure("select card", r);
        return kExitCommandFailed;
    }
    std::vector<unsigned char> text(ZZ_BLOCK_MAX_SIZE), photo(ZZ_BLOCK_MAX_SIZE), fingerprint;
    unsigned textLen = 0, photoLen = 0, fingerprintLen = 0;
    if (withFingerprint) {
        fingerprint.resize(ZZ_BLOCK_MAX_SIZE);
        r = SDT_ReadBaseFPMsg(reader, text.data(), &textLen, photo.data(), &photoLen, fingerprint.data(),
                              &fingerprintLen);
    } else {
        r = SDT_ReadBaseMsg(reader, text.data(), &textLen, photo.data(), &photoLen);
    }
    if (r != ZZ_SW_SUCCESS) {
        error = sdtFailure(withFingerprint ? "read base message with fingerprint" : "read base message", r);
        return kExitCommandFailed;
    }
    text.resize(textLen);
    photo.resize(photoLen);
    fingerprint.resize(fingerprintLen);
    blocks = CardBlocks{std::move(text), std::move(photo), std::move(fingerprint), withFingerprint};
    return kExitOk;
}

} // namespace sdtcard
