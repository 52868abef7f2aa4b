// SPDX-License-Identifier: Apache-2.0
// The natives of the Java API that read a card and decode it: the library's read in one
// call, and its decoded card handed over as numbers and strings for Java to build its own.
#include "jni/native_call.h"
#include "zuzarizez.h"

#include <memory>
#include <string>

namespace {

bool holds(JNIEnv* env, jbyteArray array, jsize size)
{
    return array != nullptr && env->GetArrayLength(array) >= size;
}

bool putBlock(JNIEnv* env, jbyteArray array, const unsigned char* block, unsigned int length)
{
    env->SetByteArrayRegion(array, 0, jsize(length), reinterpret_cast<const jbyte*>(block));
    return !zoraveRaised(env);
}

// Numbers of the decoded card (see Native.decodeCard): layout, field count, and five per field.
constexpr int CARD_NUMBERS = 2 + 5 * ZZ_FIELD_COUNT;

void appendText(std::string& out, const char* text)
{
    if (text != nullptr)
        out += text;
    out += '\0';
}

} // namespace

extern "C" {

// SDT_ReadCard into text, photo and (when not null) fingerprint, each of ZZ_BLOCK_MAX_SIZE
// bytes; lengths receives the three block lengths (on success) and the step.
JNIEXPORT jint JNICALL Java_com_veyra_zorave_Native_readCard(JNIEnv* env, jclass, jlong handle, jbyteArray text,
                                                             jbyteArray photo, jbyteArray fingerprint,
                                                             jintArray lengths)
{
    return zoraveCall<jint>(__func__, ZZ_ERR_INTERNAL, [&]() -> jint {
        if (!holds(env, text, ZZ_BLOCK_MAX_SIZE) || !holds(env, photo, ZZ_BLOCK_MAX_SIZE) ||
            (fingerprint != nullptr && !holds(env, fingerprint, ZZ_BLOCK_MAX_SIZE)) || lengths == nullptr ||
            env->GetArrayLength(lengths) < 4)
            return ZORAVE_ERR_NULL;
        auto areas = std::make_unique<unsigned char[]>(3 * ZZ_BLOCK_MAX_SIZE);
        unsigned char* t = areas.get();
        unsigned char* p = t + ZZ_BLOCK_MAX_SIZE;
        unsigned char* f = p + ZZ_BLOCK_MAX_SIZE;
        unsigned int tl = 0, pl = 0, fl = 0;
        int step = 0;
        const int result =
            SDT_ReadCard(zoraveHandle(handle), t, &tl, p, &pl, fingerprint != nullptr ? f : nullptr, &fl, &step);
        const bool read = result == ZZ_SW_SUCCESS;
        if (read && !(putBlock(env, text, t, tl) && putBlock(env, photo, p, pl) &&
                      (fingerprint == nullptr || putBlock(env, fingerprint, f, fl))))
            return ZORAVE_ERR_INTERNAL;
        const jint out[4] = {jint(tl), jint(pl), jint(fl), step};
        env->SetIntArrayRegion(lengths, 0, 4, out);
        return zoraveRaised(env) ? ZORAVE_ERR_INTERNAL : result;
    });
}

// SDT_DecodeCard of a text block (the whole array). numbers (2 + 5 x ZZ_FIELD_COUNT ints)
// receives the layout, the field count and, for each field in the card's order, its kind,
// date state, year, month and day. Returns the strings, each ended by a 0 byte: the card-type
// character, then per field its name, value, English and Chinese name ("" for none). null
// when the text cannot be decoded (more than ZZ_BLOCK_MAX_SIZE bytes) or an array is missing.
JNIEXPORT jbyteArray JNICALL Java_com_veyra_zorave_Native_decodeCard(JNIEnv* env, jclass, jbyteArray text,
                                                                     jintArray numbers)
{
    return zoraveCall<jbyteArray>(__func__, nullptr, [&]() -> jbyteArray {
        if (text == nullptr || numbers == nullptr || env->GetArrayLength(numbers) < CARD_NUMBERS)
            return nullptr;
        const jsize textLen = env->GetArrayLength(text);
        if (textLen > ZZ_BLOCK_MAX_SIZE)
            return nullptr;
        unsigned char block[ZZ_BLOCK_MAX_SIZE];
        env->GetByteArrayRegion(text, 0, textLen, reinterpret_cast<jbyte*>(block));
        auto card = std::make_unique<ZZ_Card>();
        if (SDT_DecodeCard(block, textLen, nullptr, 0, nullptr, 0, card.get()) != ZZ_TEXT_OK)
            return nullptr;
        jint n[CARD_NUMBERS] = {card->layout, card->fieldCount};
        std::string strings;
        appendText(strings, card->typeCharacter);
        for (int k = 0; k < card->fieldCount; ++k) {
            const ZZ_CardField& f = card->fields[card->order[k]];
            jint* at = n + 2 + 5 * k;
            at[0] = f.kind;
            at[1] = f.dateState;
            at[2] = f.year;
            at[3] = f.month;
            at[4] = f.day;
            appendText(strings, f.name);
            appendText(strings, f.value);
            appendText(strings, f.nameEnglish);
            appendText(strings, f.nameChinese);
        }
        env->SetIntArrayRegion(numbers, 0, CARD_NUMBERS, n);
        if (zoraveRaised(env))
            return nullptr;
        jbyteArray out = env->NewByteArray(jsize(strings.size()));
        if (zoraveRaised(env) || out == nullptr)
            return nullptr;
        env->SetByteArrayRegion(out, 0, jsize(strings.size()), reinterpret_cast<const jbyte*>(strings.data()));
        return zoraveRaised(env) ? nullptr : out;
    });
}

} // extern "C"
