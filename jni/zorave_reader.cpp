// SPDX-License-Identifier: Apache-2.0
// Natives of com.veyra.Zorave for the SAM, card search and reading, photo conversion and
// log settings. Outputs reach the Java arrays only when they fit them whole.
#include "jni/native_call.h"
#include "zuzarizez.h"

#include <cstring>

namespace {

// Runs the SAM, card and photo commands of the library and carries their results into Java arrays.
// Commands with output first write to native buffers, and the status decides whether anything is
// copied on; the photo conversions instead work on the array elements JNI hands out. readBase
// serves both card reads and convertPhoto both image formats, the latter taking the library
// function as a parameter. Library status codes pass through unchanged, while the ZORAVE_ERR_
// codes report trouble with the arrays or the virtual machine.
constexpr int SCRATCH_SIZE = 256;

// Returns its argument untouched, so a library call can be wrapped in place and its code still be
// returned or tested.
int logResult(const char* what, int result)
{
    XLogPrintf(ZORAVE_DEBUG, ZORAVE_TAG, "%s ret=0x%x\n", what, result);
    return result;
}

// Copies n bytes to the start of a Java array; false (nothing written) when they do not fit.
bool putBytes(JNIEnv* env, jbyteArray array, const void* bytes, jsize n)
{
    if (env->GetArrayLength(array) < n)
        return false;
    env->SetByteArrayRegion(array, 0, n, static_cast<const jbyte*>(bytes));
    // False can also mean that the copy raised an exception. Callers that need to tell this from a
    // short array must compare the sizes beforehand, as readBase does.
    return !zoraveRaised(env);
}

bool holdsLength(JNIEnv* env, jintArray array)
{
    // The null test has to stand first, since GetArrayLength needs a real array. An empty array
    // fails too, because the length goes into element 0.
    return array != nullptr && env->GetArrayLength(array) >= 1;
}

bool putLength(JNIEnv* env, jintArray array, unsigned int length)
{
    const jint value = static_cast<jint>(length);
    env->SetIntArrayRegion(array, 0, 1, &value);
    return !zoraveRaised(env);
}

bool fits(JNIEnv* env, jbyteArray array, unsigned int length)
{
    // Compared as unsigned so that a huge length cannot slip through: 0x80000000 converted to
    // jsize would be negative and seem to fit any array. This check therefore has to precede the
    // casts to jsize in readBase.
    return static_cast<unsigned int>(env->GetArrayLength(array)) >= length;
}

// The search and selection write nothing for their caller; their array is not needed.
jint cardStep(int (*command)(void*, unsigned char*), const char* what, jlong handle)
{
    // The command requires somewhere to write; whatever lands here is dropped on return, and only
    // the status reaches Java.
    unsigned char scratch[SCRATCH_SIZE] = {};
    return logResult(what, command(zoraveHandle(handle), scratch));
}

jint readBase(JNIEnv* env, jlong handle, jbyteArray text, jintArray textLen, jbyteArray photo, jintArray photoLen,
              jbyteArray fingerprint, jintArray fingerprintLen, bool withFingerprint)
{
    // Without a fingerprint the last two arrays are passed as null. Each later test and copy of
    // them sits behind withFingerprint, whose short-circuit keeps them from being touched.
    const bool arraysGiven = text != nullptr && photo != nullptr && textLen != nullptr && photoLen != nullptr &&
                             (!withFingerprint || (fingerprint != nullptr && fingerprintLen != nullptr));
    if (!arraysGiven)
        return ZORAVE_ERR_NULL;
    // Null was ruled out above, so a failure here means a zero-length array. Testing before the
    // read avoids reading a card whose lengths could not be delivered.
    if (!holdsLength(env, textLen) || !holdsLength(env, photoLen) ||
        (withFingerprint && !holdsLength(env, fingerprintLen)))
        return ZORAVE_ERR_FIT;

    // The library's own work areas: the card decides the block lengths, not the Java arrays.
    unsigned char textArea[ZZ_BLOCK_MAX_SIZE], photoArea[ZZ_BLOCK_MAX_SIZE], fingerprintArea[ZZ_BLOCK_MAX_SIZE];
    // The library sets these to the sizes of the blocks it read. fl stays 0 and unused when no
    // fingerprint is requested.
    unsigned int tl = 0, pl = 0, fl = 0;
    const int result =
        withFingerprint
            ? logResult("SDT_ReadBaseFPMsg",
                        SDT_ReadBaseFPMsg(zoraveHandle(handle), textArea, &tl, photoArea, &pl, fingerprintArea, &fl))
            : logResult("SDT_ReadBaseMsg", SDT_ReadBaseMsg(zoraveHandle(handle), textArea, &tl, photoArea, &pl));
    if (result != ZZ_SW_SUCCESS)
        return result;
    // The sizes are known only after the read, and all of them are compared before the first copy,
    // so the caller never gets a text without its photo for lack of room. With pl at 1024 and a
    // photo array of 1000 bytes, the text array stays unchanged as well.
    if (!fits(env, text, tl) || !fits(env, photo, pl) || (withFingerprint && !fits(env, fingerprint, fl)))
        return ZORAVE_ERR_FIT;
    // Everything fits, as checked above: a copy fails only when the virtual machine does.
    const bool copied = putBytes(env, text, textArea, static_cast<jsize>(tl)) && putLength(env, textLen, tl) &&
                        putBytes(env, photo, photoArea, static_cast<jsize>(pl)) && putLength(env, photoLen, pl) &&
                        (!withFingerprint || (putBytes(env, fingerprint, fingerprintArea, static_cast<jsize>(fl)) &&
                                              putLength(env, fingerprintLen, fl)));
    return copied ? result : ZORAVE_ERR_INTERNAL;
}

// A null array gives ZZ_PHOTO_ERR_PARAM here, unlike the ZORAVE_ERR_NULL of the other natives.
// imageSize is the room announced to the converter and may be smaller than the array, but not
// larger: 200 for an array of 100 bytes is refused.
jint convertPhoto(JNIEnv* env, int (*convert)(const unsigned char*, unsigned char*, int), jbyteArray wlt,
                  jbyteArray image, jint imageSize)
{
    if (wlt == nullptr || image == nullptr)
        return ZZ_PHOTO_ERR_PARAM;
    // The decoder reads the whole block: a shorter array would be read past its end.
    if (imageSize > env->GetArrayLength(image) || env->GetArrayLength(wlt) < ZZ_PHOTO_WLT_SIZE)
        return ZORAVE_ERR_FIT;
    jbyte* wltBytes = env->GetByteArrayElements(wlt, nullptr);
    if (zoraveRaised(env)) // out of memory for the copy
        return ZORAVE_ERR_INTERNAL;
    jbyte* imageBytes = env->GetByteArrayElements(image, nullptr);
    if (zoraveRaised(env)) {
        // The first array's elements are already held and must be given back before leaving, or
        // the copy or pin would remain.
        env->ReleaseByteArrayElements(wlt, wltBytes, JNI_ABORT);
        return ZORAVE_ERR_INTERNAL;
    }
    const int result =
        convert(reinterpret_cast<unsigned char*>(wltBytes), reinterpret_cast<unsigned char*>(imageBytes), imageSize);
    // Mode 0 writes the elements back to the Java array and frees them. This happens whatever the
    // result, so a failed conversion may still have changed the image array.
    env->ReleaseByteArrayElements(image, imageBytes, 0);
    env->ReleaseByteArrayElements(wlt, wltBytes, JNI_ABORT); // only read
    return result;
}

} // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTResetSAM(JNIEnv*, jclass, jlong handle)
{
    return zoraveTracedCall<jint>(__func__, ZORAVE_ERR_INTERNAL, [&] { return SDT_ResetSAM(zoraveHandle(handle)); });
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTGetSAMStatus(JNIEnv*, jclass, jlong handle)
{
    return zoraveTracedCall<jint>(__func__, ZORAVE_ERR_INTERNAL, [&] {
        return logResult("SDT_GetSAMStatus", SDT_GetSAMStatus(zoraveHandle(handle)));
    });
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTGetSAMID(JNIEnv* env, jclass, jlong handle, jbyteArray id)
{
    return zoraveTracedCall<jint>(__func__, ZORAVE_ERR_INTERNAL, [&]() -> jint {
        if (id == nullptr)
            return ZORAVE_ERR_NULL;
        // The library writes to this larger scratch area first, so a short Java array is noticed
        // before any of its bytes change.
        unsigned char scratch[SCRATCH_SIZE] = {};
        const int result = logResult("SDT_GetSAMID", SDT_GetSAMID(zoraveHandle(handle), scratch));
        if (result != ZZ_SW_SUCCESS)
            return result;
        // The identity is binary: all of its bytes, 0 bytes included.
        return putBytes(env, id, scratch, ZZ_SAM_ID_SIZE) ? result : ZORAVE_ERR_FIT;
    });
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTGetSAMIDToStr(JNIEnv* env, jclass, jlong handle, jbyteArray text)
{
    return zoraveTracedCall<jint>(__func__, ZORAVE_ERR_INTERNAL, [&]() -> jint {
        if (text == nullptr)
            return ZORAVE_ERR_NULL;
        char scratch[SCRATCH_SIZE] = {};
        const int result = logResult("SDT_GetSAMIDToStr", SDT_GetSAMIDToStr(zoraveHandle(handle), scratch));
        if (result != ZZ_SW_SUCCESS)
            return result;
        // The terminator is not counted: a text of 22 characters writes 22 bytes, and the byte
        // after them keeps its old value. Java has to clear the array beforehand if it looks for a
        // 0 byte.
        return putBytes(env, text, scratch, static_cast<jsize>(std::strlen(scratch))) ? result : ZORAVE_ERR_FIT;
    });
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTStartFindIDCard(JNIEnv*, jclass, jlong handle, jbyteArray)
{
    return zoraveTracedCall<jint>(__func__, ZORAVE_ERR_INTERNAL,
                                  [&] { return cardStep(SDT_StartFindIDCard, "SDT_StartFindIDCard", handle); });
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTSelectIDCard(JNIEnv*, jclass, jlong handle, jbyteArray)
{
    return zoraveTracedCall<jint>(__func__, ZORAVE_ERR_INTERNAL,
                                  [&] { return cardStep(SDT_SelectIDCard, "SDT_SelectIDCard", handle); });
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTReadBaseMsg(JNIEnv* env, jclass, jlong handle, jbyteArray text,
                                                            jintArray textLen, jbyteArray photo, jintArray photoLen)
{
    return zoraveTracedCall<jint>(__func__, ZORAVE_ERR_INTERNAL, [&] {
        return readBase(env, handle, text, textLen, photo, photoLen, nullptr, nullptr, false);
    });
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTReadBaseFPMsg(JNIEnv* env, jclass, jlong handle, jbyteArray text,
                                                              jintArray textLen, jbyteArray photo, jintArray photoLen,
                                                              jbyteArray fingerprint, jintArray fingerprintLen)
{
    return zoraveTracedCall<jint>(__func__, ZORAVE_ERR_INTERNAL, [&]() -> jint {
        // Tested ahead of the arrays, so handle 0 gives ZZ_ERR_HANDLE even when they are null.
        // SDTReadBaseMsg has no such test and passes the handle on.
        if (handle == 0)
            return ZZ_ERR_HANDLE;
        return readBase(env, handle, text, textLen, photo, photoLen, fingerprint, fingerprintLen, true);
    });
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTWlt2Bgr24(JNIEnv* env, jclass, jbyteArray wlt, jbyteArray image,
                                                          jint imageSize)
{
    return zoraveTracedCall<jint>(__func__, ZORAVE_ERR_INTERNAL,
                                  [&] { return convertPhoto(env, SDT_Wlt2Bgr24, wlt, image, imageSize); });
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTWlt2BmpBuffer(JNIEnv* env, jclass, jbyteArray wlt, jbyteArray image,
                                                              jint imageSize)
{
    return zoraveTracedCall<jint>(__func__, ZORAVE_ERR_INTERNAL,
                                  [&] { return convertPhoto(env, SDT_Wlt2BmpBuffer, wlt, image, imageSize); });
}

JNIEXPORT void JNICALL Java_com_veyra_Zorave_SDTConfigLog(JNIEnv* env, jclass, jint level, jint type, jstring fileName)
{
    zoraveTracedCall<int>(__func__, 0, [&] {
        JavaText name(env, fileName);
        SDT_ConfigLog(level, type, name.get());
        // The value only satisfies the int-returning wrapper; the native itself returns nothing.
        return 0;
    });
}

JNIEXPORT void JNICALL Java_com_veyra_Zorave_SetLogLevel(JNIEnv*, jclass, jint level)
{
    zoraveCallVoid(__func__, [&] { SDT_SetLogLevel(level); });
}

} // extern "C"
