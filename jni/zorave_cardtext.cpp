// SPDX-License-Identifier: Apache-2.0
// Natives of com.veyra.Zorave that split a text block into its UTF-8 fields. A dump
// writes all its fields or, when the block or one output array is too short, none.
#include "card/cardtext.h"
#include "jni/native_call.h"

#include <memory>
#include <vector>

namespace {

// What a layout's conversions take together.
template <int N>
constexpr int layoutAreaSize(const CardTextField (&fields)[N])
{
    int size = 0;
    for (const CardTextField& f : fields)
        size += cardTextFieldSize(f.chars);
    return size;
}

constexpr int CONVERTED_AREA_SIZE = 400;
static_assert(layoutAreaSize(CN_FIELDS) <= CONVERTED_AREA_SIZE && layoutAreaSize(GAT_FIELDS) <= CONVERTED_AREA_SIZE &&
                  layoutAreaSize(PRP_FIELDS) <= CONVERTED_AREA_SIZE,
              "a layout's fields do not fit the conversion area");

// The outputs of one layout, in the order of its fields; nullptr where an array receives nothing.
template <int N>
jint dumpLayout(JNIEnv* env, jbyteArray text, const CardTextField (&fields)[N], const jbyteArray (&outputs)[N],
                void (*dump)(const unsigned char*, char* const[N], int*))
{
    if (text == nullptr)
        return ZORAVE_ERR_NULL;
    for (jbyteArray out : outputs)
        if (out == nullptr)
            return ZORAVE_ERR_NULL;
    if (env->GetArrayLength(text) < CARD_TEXT_MIN_SIZE)
        return ZORAVE_ERR_FIT;
    for (int k = 0; k < N; ++k)
        if (env->GetArrayLength(outputs[k]) < cardTextFieldSize(fields[k].chars))
            return ZORAVE_ERR_FIT;

    unsigned char block[CARD_TEXT_MIN_SIZE];
    env->GetByteArrayRegion(text, 0, CARD_TEXT_MIN_SIZE, reinterpret_cast<jbyte*>(block));
    if (zoraveRaised(env))
        return ZORAVE_ERR_INTERNAL;
    char converted[CONVERTED_AREA_SIZE]; // every field's conversion, one after the other
    char* targets[N];
    for (int k = 0, at = 0; k < N; at += cardTextFieldSize(fields[k].chars), ++k)
        targets[k] = converted + at;
    int sizes[N];
    dump(block, targets, sizes);
    // Each array receives what the conversion wrote; the rest of it stays as it was.
    for (int k = 0; k < N; ++k) {
        env->SetByteArrayRegion(outputs[k], 0, sizes[k], reinterpret_cast<const jbyte*>(targets[k]));
        if (zoraveRaised(env))
            return ZORAVE_ERR_INTERNAL;
    }
    return 1;
}

void cardTypeDump(const unsigned char* text, char* const outputs[1], int* sizes)
{
    sizes[0] = getCardType(text, outputs[0]);
}

constexpr CardTextField CARD_TYPE_FIELDS[] = {CARD_TYPE_FIELD};
static_assert(layoutAreaSize(CARD_TYPE_FIELDS) <= CONVERTED_AREA_SIZE, "the card type does not fit");

} // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTDumpCardType(JNIEnv* env, jclass, jbyteArray text, jbyteArray cardType)
{
    return zoraveCall<jint>(__func__, ZORAVE_ERR_INTERNAL, [&] {
        const jbyteArray outputs[] = {cardType};
        return dumpLayout(env, text, CARD_TYPE_FIELDS, outputs, cardTypeDump);
    });
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTDumpCN(JNIEnv* env, jclass, jbyteArray text, jbyteArray name,
                                                       jbyteArray sex, jbyteArray nation, jbyteArray birth,
                                                       jbyteArray address, jbyteArray idNumber, jbyteArray authority,
                                                       jbyteArray validFrom, jbyteArray validTo)
{
    return zoraveCall<jint>(__func__, ZORAVE_ERR_INTERNAL, [&] {
        const jbyteArray outputs[] = {name, sex, nation, birth, address, idNumber, authority, validFrom, validTo};
        return dumpLayout(env, text, CN_FIELDS, outputs, dumpCN);
    });
}

// Takes the arguments in the positions of SDTDumpCN: the ethnic-group position and the
// last array receive nothing (the permit has no such fields) and need not be given.
JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTDumpGAT(JNIEnv* env, jclass, jbyteArray text, jbyteArray name,
                                                        jbyteArray sex, jbyteArray, jbyteArray birth,
                                                        jbyteArray address, jbyteArray idNumber, jbyteArray authority,
                                                        jbyteArray validFrom, jbyteArray validTo, jbyteArray passNumber,
                                                        jbyteArray issueCount, jbyteArray)
{
    return zoraveCall<jint>(__func__, ZORAVE_ERR_INTERNAL, [&] {
        const jbyteArray outputs[] = {name,      sex,       birth,   address,    idNumber,
                                      authority, validFrom, validTo, passNumber, issueCount};
        return dumpLayout(env, text, GAT_FIELDS, outputs, dumpGAT);
    });
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTDumpPRP(JNIEnv* env, jclass, jbyteArray text, jbyteArray englishName,
                                                        jbyteArray sex, jbyteArray permitNumber, jbyteArray country,
                                                        jbyteArray chineseName, jbyteArray issueDate,
                                                        jbyteArray validTo, jbyteArray birth, jbyteArray version,
                                                        jbyteArray authorityCode, jbyteArray cardType)
{
    return zoraveCall<jint>(__func__, ZORAVE_ERR_INTERNAL, [&] {
        const jbyteArray outputs[] = {englishName, sex,   permitNumber, country,       chineseName, issueDate,
                                      validTo,     birth, version,      authorityCode, cardType};
        return dumpLayout(env, text, PRP_FIELDS, outputs, dumpPRP);
    });
}

} // extern "C"

// The library's JSON of the card (SDT_CardToJson) as UTF-8 bytes, for Java to decode: a
// character beyond the basic plane has no form in the modified UTF-8 of NewStringUTF.
namespace {

bool copyBlock(JNIEnv* env, jbyteArray array, std::vector<unsigned char>& block)
{
    const jsize len = env->GetArrayLength(array);
    if (len > ZZ_BLOCK_MAX_SIZE)
        return false;
    block.resize(size_t(len));
    env->GetByteArrayRegion(array, 0, len, reinterpret_cast<jbyte*>(block.data()));
    return true;
}

} // namespace

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_veyra_Zorave_SDTCardToJson(JNIEnv* env, jclass, jbyteArray text,
                                                                            jbyteArray photo, jbyteArray fingerprint,
                                                                            jint flags)
{
    return zoraveCall<jbyteArray>(__func__, nullptr, [&]() -> jbyteArray {
        if (text == nullptr || photo == nullptr)
            return nullptr;
        std::vector<unsigned char> t, p, f;
        if (!copyBlock(env, text, t) || !copyBlock(env, photo, p) ||
            (fingerprint != nullptr && !copyBlock(env, fingerprint, f)))
            return nullptr;
        // An empty fingerprint array is a read that asked for one: never pass it as NULL.
        static const unsigned char EMPTY = 0;
        const unsigned char* fp = fingerprint == nullptr ? nullptr : f.empty() ? &EMPTY : f.data();
        auto card = std::make_unique<ZZ_Card>();
        if (SDT_DecodeCard(t.data(), int(t.size()), p.data(), int(p.size()), fp, int(f.size()), card.get()) !=
            ZZ_TEXT_OK)
            return nullptr;
        std::vector<char> json(ZZ_CARD_JSON_MAX_SIZE);
        int len = 0;
        if (SDT_CardToJson(card.get(), flags, json.data(), int(json.size()), &len) != ZZ_TEXT_OK)
            return nullptr;
        jbyteArray out = env->NewByteArray(len);
        if (out == nullptr) {
            env->ExceptionClear();
            return nullptr;
        }
        env->SetByteArrayRegion(out, 0, len, reinterpret_cast<const jbyte*>(json.data()));
        return out;
    });
}
