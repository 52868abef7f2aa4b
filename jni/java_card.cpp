// SPDX-License-Identifier: Apache-2.0
#include "jni/java_card.h"

#include "jni/native_call.h"

#include <string>

namespace {

// Flattens a decoded card into one int array and one byte array, and copies raw blocks into arrays
// the caller owns. A single walk through card.order fills both, so the k-th group of five ints and
// the k-th group of four field strings describe the same field. The card is gathered in native
// memory before the JNI copies, each checked for an exception.
void appendText(std::string& out, const char* text)
{
    if (text != nullptr)
        out += text;
    // Null and "" both leave just this 0 byte, so later strings keep their position.
    out += '\0';
}

} // namespace

bool zoravePutBlock(JNIEnv* env, jbyteArray array, const unsigned char* block, unsigned int length)
{
    if (array == nullptr || env->GetArrayLength(array) < jsize(length))
        return false;
    env->SetByteArrayRegion(array, 0, jsize(length), reinterpret_cast<const jbyte*>(block));
    return !zoraveRaised(env);
}

jbyteArray zoraveCardForJava(JNIEnv* env, const ZZ_Card& card, jintArray numbers)
{
    if (numbers == nullptr || env->GetArrayLength(numbers) < ZORAVE_CARD_NUMBERS)
        return nullptr;
    jint n[ZORAVE_CARD_NUMBERS] = {card.layout, card.fieldCount};
    std::string strings;
    appendText(strings, card.typeCharacter);
    for (int k = 0; k < card.fieldCount; ++k) {
        const ZZ_CardField& f = card.fields[card.order[k]];
        // Field k = 1 starts at n[7], after two header ints and field 0's five.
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
    env->SetIntArrayRegion(numbers, 0, ZORAVE_CARD_NUMBERS, n);
    if (zoraveRaised(env))
        return nullptr;
    jbyteArray out = env->NewByteArray(jsize(strings.size()));
    if (zoraveRaised(env) || out == nullptr)
        return nullptr;
    env->SetByteArrayRegion(out, 0, jsize(strings.size()), reinterpret_cast<const jbyte*>(strings.data()));
    return zoraveRaised(env) ? nullptr : out;
}
