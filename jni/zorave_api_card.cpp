// SPDX-License-Identifier: Apache-2.0
// The natives of the Java API that read and decode a card: the library's read in one call,
// with the card decoded from its blocks while they are at hand, and the decoding of blocks
// the caller holds; each decoded card handed over for Java to build its own.
#include "jni/java_card.h"
#include "jni/native_call.h"
#include "zuzarizez.h"

namespace {

bool holds(JNIEnv* env, jbyteArray array, jsize size)
{
    return array != nullptr && env->GetArrayLength(array) >= size;
}

constexpr int READ_NUMBERS = 5; // the three block lengths, the step, the result

} // namespace

extern "C" {

// SDT_ReadCard into text, photo and (when not null) fingerprint, each of ZZ_BLOCK_MAX_SIZE
// bytes; numbers receives the three block lengths (on success), the step and the result. On
// success the text decoded by SDT_DecodeCard, as zoraveCardForJava hands it over into card
// and the strings returned; otherwise null.
JNIEXPORT jbyteArray JNICALL Java_com_veyra_zorave_Native_readCard(JNIEnv* env, jclass, jlong handle, jbyteArray text,
                                                                   jbyteArray photo, jbyteArray fingerprint,
                                                                   jintArray numbers, jintArray card)
{
    return zoraveCall<jbyteArray>(__func__, nullptr, [&]() -> jbyteArray {
        if (numbers == nullptr || env->GetArrayLength(numbers) < READ_NUMBERS)
            return nullptr;
        // On the stack: a read is one call, and its memory is warm for the next.
        unsigned char t[ZZ_BLOCK_MAX_SIZE], p[ZZ_BLOCK_MAX_SIZE], f[ZZ_BLOCK_MAX_SIZE];
        unsigned int tl = 0, pl = 0, fl = 0;
        int step = 0;
        int result = ZORAVE_ERR_NULL;
        jbyteArray strings = nullptr;
        if (holds(env, text, ZZ_BLOCK_MAX_SIZE) && holds(env, photo, ZZ_BLOCK_MAX_SIZE) &&
            (fingerprint == nullptr || holds(env, fingerprint, ZZ_BLOCK_MAX_SIZE)) && card != nullptr)
            result =
                SDT_ReadCard(zoraveHandle(handle), t, &tl, p, &pl, fingerprint != nullptr ? f : nullptr, &fl, &step);
        if (result == ZZ_SW_SUCCESS) {
            ZZ_Card decoded;
            if (SDT_DecodeCard(t, int(tl), nullptr, 0, nullptr, 0, &decoded) != ZZ_TEXT_OK ||
                !zoravePutBlock(env, text, t, tl) || !zoravePutBlock(env, photo, p, pl) ||
                (fingerprint != nullptr && !zoravePutBlock(env, fingerprint, f, fl)) ||
                (strings = zoraveCardForJava(env, decoded, card)) == nullptr)
                result = ZORAVE_ERR_INTERNAL;
        } else {
            tl = pl = fl = 0;
        }
        const jint out[READ_NUMBERS] = {jint(tl), jint(pl), jint(fl), step, result};
        env->SetIntArrayRegion(numbers, 0, READ_NUMBERS, out);
        return !zoraveRaised(env) && result == ZZ_SW_SUCCESS ? strings : nullptr;
    });
}

// SDT_DecodeCard of a text block (the whole array), as zoraveCardForJava hands it over into
// numbers and the strings returned. null when the text cannot be decoded (more than
// ZZ_BLOCK_MAX_SIZE bytes) or an array is missing.
JNIEXPORT jbyteArray JNICALL Java_com_veyra_zorave_Native_decodeCard(JNIEnv* env, jclass, jbyteArray text,
                                                                     jintArray numbers)
{
    return zoraveCall<jbyteArray>(__func__, nullptr, [&]() -> jbyteArray {
        if (text == nullptr)
            return nullptr;
        const jsize textLen = env->GetArrayLength(text);
        if (textLen > ZZ_BLOCK_MAX_SIZE)
            return nullptr;
        unsigned char block[ZZ_BLOCK_MAX_SIZE];
        env->GetByteArrayRegion(text, 0, textLen, reinterpret_cast<jbyte*>(block));
        ZZ_Card card;
        if (zoraveRaised(env) || SDT_DecodeCard(block, textLen, nullptr, 0, nullptr, 0, &card) != ZZ_TEXT_OK)
            return nullptr;
        return zoraveCardForJava(env, card, numbers);
    });
}

} // extern "C"
