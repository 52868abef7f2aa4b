// SPDX-License-Identifier: Apache-2.0
// C exports of the SAM, card and verification commands: the guard around each command.
#include "sdt/commhelper.h"
#include "zuzarizez.h"

extern "C" {

// The pattern of the exports here: SDT_Guarded checks the handle, takes its mutex and runs the
// lambda, which calls the CCommHelper function of the same name with 0 for reserved. An unusable
// handle gives ZZ_ERR_HANDLE and nothing is sent.
ZZ_API int SDT_ResetSAM(void* handle)
{
    return SDT_Guarded(handle, [&](SDTDeviceHandle* h) { return CCommHelper::SDT_ResetSAM(h, 0); });
}

ZZ_API int SDT_GetSAMStatus(void* handle)
{
    return SDT_Guarded(handle, [&](SDTDeviceHandle* h) { return CCommHelper::SDT_GetSAMStatus(h, 0); });
}

ZZ_API int SDT_GetSAMID(void* handle, unsigned char* id)
{
    // The lambda gets the checked record h and uses that, not the raw handle. Capturing the
    // arguments by reference is enough, because the guard runs the lambda before it returns.
    return SDT_Guarded(handle, [&](SDTDeviceHandle* h) { return CCommHelper::SDT_GetSAMID(h, id, 0); });
}

ZZ_API int SDT_GetSAMIDToStr(void* handle, char* text)
{
    // Reading the identity and formatting it both happen under the lock; text must have room for
    // ZZ_SAM_ID_TEXT_SIZE characters.
    return SDT_Guarded(handle, [&](SDTDeviceHandle* h) { return CCommHelper::SDT_GetSAMIDToStr(h, text, 0); });
}

ZZ_API int SDT_GetSAMCert(void* handle, unsigned char* cert, unsigned int* certLen)
{
    return SDT_Guarded(handle, [&](SDTDeviceHandle* h) { return CCommHelper::SDT_GetSAMCert(h, cert, certLen, 0); });
}

ZZ_API int SDT_SetMaxRFByte(void* handle, unsigned char byteCount)
{
    return SDT_Guarded(handle, [&](SDTDeviceHandle* h) { return CCommHelper::SDT_SetMaxRFByte(h, byteCount, 0); });
}

ZZ_API int SDT_SetLowPower(void* handle)
{
    return SDT_Guarded(handle, [&](SDTDeviceHandle* h) { return CCommHelper::SDT_SetLowPower(h, 0); });
}

// The search and the selection answer with data nobody needs: they are dropped, whatever
// their length, and the caller's buffer is never written.
ZZ_API int SDT_StartFindIDCard(void* handle, unsigned char* /*unused*/)
{
    // The null makes searchOrSelect run the command without a copy, so SDT_SEARCH_AREA_SIZE sets
    // no limit on the reply. A found card comes back as ZZ_SW_CARD_FOUND.
    return SDT_Guarded(handle, [&](SDTDeviceHandle* h) { return CCommHelper::SDT_StartFindIDCard(h, nullptr, 0); });
}

ZZ_API int SDT_SelectIDCard(void* handle, unsigned char* /*unused*/)
{
    return SDT_Guarded(handle, [&](SDTDeviceHandle* h) { return CCommHelper::SDT_SelectIDCard(h, nullptr, 0); });
}

ZZ_API int SDT_ReadBaseMsg(void* handle, unsigned char* text, unsigned int* textLen, unsigned char* photo,
                           unsigned int* photoLen)
{
    // The lock is held until the reply has been split into the caller's buffers, not just for the
    // exchange.
    return SDT_Guarded(
        handle, [&](SDTDeviceHandle* h) { return CCommHelper::SDT_ReadBaseMsg(h, text, textLen, photo, photoLen, 0); });
}

ZZ_API int SDT_ReadBaseFPMsg(void* handle, unsigned char* text, unsigned int* textLen, unsigned char* photo,
                             unsigned int* photoLen, unsigned char* fingerprint, unsigned int* fingerprintLen)
{
    return SDT_Guarded(handle, [&](SDTDeviceHandle* h) {
        return CCommHelper::SDT_ReadBaseFPMsg(h, text, textLen, photo, photoLen, fingerprint, fingerprintLen, 0);
    });
}

// One unit under the handle's lock: no other thread's command lands between the steps.
ZZ_API int SDT_ReadCard(void* handle, unsigned char* text, unsigned int* textLen, unsigned char* photo,
                        unsigned int* photoLen, unsigned char* fingerprint, unsigned int* fingerprintLen, int* step)
{
    // Stays 0 when the guard refuses the handle, so a step of 0 tells the caller that not even the
    // search was started.
    int ran = 0;
    // The steps call CCommHelper directly because the guard already holds the mutex; going through
    // the exports would lock the same mutex again on this thread.
    const int result = SDT_Guarded(handle, [&](SDTDeviceHandle* h) {
        // Set before the command runs, here and in the later steps, so that after a failure or an
        // exception it names the step that was under way.
        ran = ZZ_READ_STEP_FIND;
        // A plain ZZ_SW_SUCCESS is turned into ZZ_ERR_REPLY_LAYOUT. Without that, the return below
        // would report success to the caller although no card had been selected or read.
        const int found = SDT_SearchResult(CCommHelper::SDT_StartFindIDCard(h, nullptr, 0));
        if (found != ZZ_SW_CARD_FOUND)
            return found;
        ran = ZZ_READ_STEP_SELECT;
        // Selection comes after a successful search and has the ordinary success status, unlike
        // the search.
        const int selected = CCommHelper::SDT_SelectIDCard(h, nullptr, 0);
        if (selected != ZZ_SW_SUCCESS)
            return selected;
        ran = ZZ_READ_STEP_BLOCKS;
        // A null fingerprint chooses the read without fingerprints, and fingerprintLen is then
        // neither used nor written. With a buffer given, fingerprintLen is passed on to receive
        // the length.
        if (fingerprint == nullptr)
            return CCommHelper::SDT_ReadBaseMsg(h, text, textLen, photo, photoLen, 0);
        return CCommHelper::SDT_ReadBaseFPMsg(h, text, textLen, photo, photoLen, fingerprint, fingerprintLen, 0);
    });
    // Written after the guard has returned, on failure as well as on success, unlike the block
    // outputs. A caller that does not need the step passes null.
    if (step != nullptr)
        *step = ran;
    return result;
}

ZZ_API int SDT_ReadChkCode(void* handle, unsigned char* request, char* field1, unsigned char* field2,
                           unsigned char* field3, unsigned char* field4, unsigned char* field5)
{
    return SDT_Guarded(handle, [&](SDTDeviceHandle* h) {
        // The fields are filled together or not at all: the reply must cover the sum of their
        // widths before the first is copied.
        return CCommHelper::SDT_ReadChkCode(h, request, field1, field2, field3, field4, field5, 0);
    });
}

ZZ_API int SDT_ReadChkCodePF(void* handle, unsigned char* request, char* field1, unsigned char* field2,
                             unsigned char* field3, unsigned char* field4, unsigned char* field5, unsigned char* field6,
                             unsigned char* blockA, unsigned int* blockALen, unsigned char* blockB,
                             unsigned int* blockBLen)
{
    return SDT_Guarded(handle, [&](SDTDeviceHandle* h) {
        // The two blocks have their own lengths, while the six fields have fixed widths and report
        // none.
        return CCommHelper::SDT_ReadChkCodePF(h, request, field1, field2, field3, field4, field5, field6, blockA,
                                              blockALen, blockB, blockBLen, 0);
    });
}

ZZ_API int SDT_CheckGender(void* handle, unsigned char* request, unsigned char item, unsigned char* value, char* field1,
                           unsigned char* field2, unsigned char* field3, unsigned char* field4)
{
    return SDT_Guarded(handle, [&](SDTDeviceHandle* h) {
        // The item is checked inside the lock, after the handle: with a bad handle and a wrong
        // item the caller gets ZZ_ERR_HANDLE, not ZZ_ERR_ITEM.
        return CCommHelper::SDT_CheckGender(h, request, item, value, field1, field2, field3, field4, 0);
    });
}

ZZ_API int SDT_CheckBirthdate(void* handle, unsigned char* request, unsigned char item, unsigned char* value,
                              char* field1, unsigned char* field2, unsigned char* field3, unsigned char* field4)
{
    return SDT_Guarded(handle, [&](SDTDeviceHandle* h) {
        // value must hold ZZ_BIRTHDATE_VALUE_SIZE bytes: that many are copied into the request
        // whatever they contain, and no terminator is looked for.
        return CCommHelper::SDT_CheckBirthdate(h, request, item, value, field1, field2, field3, field4, 0);
    });
}

} // extern "C"
