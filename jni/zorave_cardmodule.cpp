// SPDX-License-Identifier: Apache-2.0
// Natives of com.veyra.Zorave for the reader's IC-card module: the two serial-number reads;
// the other commands are offered to Java callers as stubs (C callers have the VYMF_ exports).
#include "jni/native_call.h"
#include "zuzarizez.h"

namespace {
// Reads card serial numbers from the IC-card module for Java and answers its other commands with
// one fixed stub code. Both reads take the same path: check the Java array, call the VYMF_
// function on the native handle, and copy the serial only when that function reports ZZ_MF_OK. A
// failing result goes back unchanged with the array untouched. The minimum of 16 elements applies
// to both reads and must not drop below ZZ_MF_IDSNR_TEXT_SIZE, or an accepted array could be too
// short for the copy.
constexpr jsize SERIAL_ARRAY_MIN = 16;
}

extern "C" {

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_VYMFReadICCardSnr(JNIEnv* env, jclass, jlong handle, jint first,
                                                               jint second, jintArray serial)
{
    return zoraveCall<jint>(__func__, ZORAVE_ERR_INTERNAL, [&]() -> jint {
        if (serial == nullptr)
            return ZORAVE_ERR_NULL;
        // The length is tested before the reader is addressed, so an unusable array costs no card
        // access. All 16 elements are demanded although only element 0 is written.
        if (env->GetArrayLength(serial) < SERIAL_ARRAY_MIN)
            return ZORAVE_ERR_FIT;
        uint32_t number = 0;
        // Only the low byte of each argument counts: a sign-extended Java byte of -1 becomes 255,
        // and 0x152 becomes 0x52.
        const int result = VYMF_ReadICCardSnr(zoraveHandle(handle), first & 0xFF, second & 0xFF, &number);
        if (result == ZZ_MF_OK) {
            // Java has no unsigned int, so serials from 0x80000000 upwards arrive negative:
            // 0xFFFFFFFE is stored as -2 with its bits intact.
            const jint value = static_cast<jint>(number);
            env->SetIntArrayRegion(serial, 0, 1, &value);
            if (zoraveRaised(env))
                return ZORAVE_ERR_INTERNAL;
        }
        return result;
    });
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_VYMFReadIDCardSnr(JNIEnv* env, jclass, jlong handle, jbyteArray serial)
{
    return zoraveCall<jint>(__func__, ZORAVE_ERR_INTERNAL, [&]() -> jint {
        if (serial == nullptr)
            return ZORAVE_ERR_NULL;
        if (env->GetArrayLength(serial) < SERIAL_ARRAY_MIN)
            return ZORAVE_ERR_FIT;
        char text[ZZ_MF_IDSNR_TEXT_SIZE];
        const int result = VYMF_ReadIDCardSnr(zoraveHandle(handle), text);
        if (result == ZZ_MF_OK) {
            // The buffer is copied at its full fixed size, not up to a terminator; later array
            // elements keep their values.
            env->SetByteArrayRegion(serial, 0, ZZ_MF_IDSNR_TEXT_SIZE, reinterpret_cast<const jbyte*>(text));
            if (zoraveRaised(env))
                return ZORAVE_ERR_INTERNAL;
        }
        return result;
    });
}

// The stubs: nothing called, nothing touched, whatever the arguments.
JNIEXPORT jint JNICALL Java_com_veyra_Zorave_VYMFSetDevNum(JNIEnv*, jclass, jlong, jbyteArray)
{
    return ZORAVE_ERR_STUB;
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_VYMFGetDevNum(JNIEnv*, jclass, jlong, jbyteArray, jbyteArray)
{
    return ZORAVE_ERR_STUB;
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_VYMFGetDevVersionNum(JNIEnv*, jclass, jlong, jbyteArray)
{
    return ZORAVE_ERR_STUB;
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_VYMFFindCard(JNIEnv*, jclass, jlong, jint, jintArray)
{
    return ZORAVE_ERR_STUB;
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_VYMFAntiCard(JNIEnv*, jclass, jlong, jbyteArray, jintArray)
{
    return ZORAVE_ERR_STUB;
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_VYMFSelectCard(JNIEnv*, jclass, jlong, jint, jintArray)
{
    return ZORAVE_ERR_STUB;
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_VYMFHalt(JNIEnv*, jclass, jlong)
{
    return ZORAVE_ERR_STUB;
}

// The exported name carries no parameter types, so a list that differs from the Java declaration
// would still link. Change both together.
JNIEXPORT jint JNICALL Java_com_veyra_Zorave_VYMFRDYRead(JNIEnv*, jclass, jlong, jint, jint, jint, jint, jstring,
                                                         jintArray, jbyteArray, jintArray)
{
    return ZORAVE_ERR_STUB;
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_VYMFRDYWrite(JNIEnv*, jclass, jlong, jint, jint, jint, jint, jstring,
                                                          jbyteArray, jint, jintArray)
{
    return ZORAVE_ERR_STUB;
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_VYMFReadIDCardDNCode(JNIEnv*, jclass, jlong, jbyteArray)
{
    return ZORAVE_ERR_STUB;
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_VYMFReadBankCardNum(JNIEnv*, jclass, jlong, jbyteArray, jint)
{
    return ZORAVE_ERR_STUB;
}

} // extern "C"
