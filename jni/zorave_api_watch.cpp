// SPDX-License-Identifier: Apache-2.0
// The natives of the Java API that wait: for the field to change on an open reader, and the
// library's watcher. Cancellations and watchers reach Java as longs that only the package's
// own classes hold, each freed once, after its last use.
#include "jni/java_card.h"
#include "jni/native_call.h"
#include "watch/wait_field.h"
#include "zuzarizez.h"

#include <memory>

namespace {

ZZ_Cancel* cancelOf(jlong cancel)
{
    return reinterpret_cast<ZZ_Cancel*>(static_cast<intptr_t>(cancel));
}
ZZ_Watcher* watcherOf(jlong watcher)
{
    return reinterpret_cast<ZZ_Watcher*>(static_cast<intptr_t>(watcher));
}
jlong toJava(void* p)
{
    return static_cast<jlong>(reinterpret_cast<intptr_t>(p));
}

constexpr int EVENT_NUMBERS = 8; // kind, family, result, step, three block lengths, the call's result

} // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_veyra_zorave_Native_cancelCreate(JNIEnv*, jclass)
{
    return zoraveCall<jlong>(__func__, 0, [] { return toJava(SDT_CancelCreate()); });
}

JNIEXPORT void JNICALL Java_com_veyra_zorave_Native_cancel(JNIEnv*, jclass, jlong cancel)
{
    zoraveCallVoid(__func__, [&] { SDT_Cancel(cancelOf(cancel)); });
}

JNIEXPORT void JNICALL Java_com_veyra_zorave_Native_cancelDestroy(JNIEnv*, jclass, jlong cancel)
{
    zoraveCallVoid(__func__, [&] { SDT_CancelDestroy(cancelOf(cancel)); });
}

// Until a card is in the field (card true) or none is: SDT_WaitForCard's results, with
// ZZ_SW_SUCCESS for an empty field.
JNIEXPORT jint JNICALL Java_com_veyra_zorave_Native_waitForField(JNIEnv*, jclass, jlong handle, jboolean card,
                                                                 jint timeoutMs, jint pollMs, jlong cancel)
{
    return zoraveCall<jint>(__func__, ZZ_ERR_INTERNAL, [&] {
        return zzwatch::waitForField(zoraveHandle(handle), card == JNI_TRUE, timeoutMs, pollMs, cancelOf(cancel));
    });
}

JNIEXPORT jlong JNICALL Java_com_veyra_zorave_Native_watchSerial(JNIEnv* env, jclass, jstring path, jint baud,
                                                                 jint pollMs, jint flags)
{
    return zoraveCall<jlong>(__func__, 0, [&] {
        JavaText name(env, path);
        return toJava(SDT_WatchSerial(name.get(), baud, pollMs, flags));
    });
}

JNIEXPORT jlong JNICALL Java_com_veyra_zorave_Native_watchUsb(JNIEnv* env, jclass, jstring serial, jint pollMs,
                                                              jint flags)
{
    return zoraveCall<jlong>(__func__, 0, [&] {
        JavaText wanted(env, serial);
        return toJava(SDT_WatchUsb(wanted.get(), pollMs, flags));
    });
}

// SDT_WatcherNext. numbers receives kind, family, result, step, the three block lengths and
// the call's own result; the blocks (each ZZ_BLOCK_MAX_SIZE bytes) those of a placed card.
// A placed card's decoding, as zoraveCardForJava hands it over into card and the strings
// returned; otherwise null.
JNIEXPORT jbyteArray JNICALL Java_com_veyra_zorave_Native_watcherNext(JNIEnv* env, jclass, jlong watcher,
                                                                      jint timeoutMs, jintArray numbers,
                                                                      jbyteArray text, jbyteArray photo,
                                                                      jbyteArray fingerprint, jintArray card)
{
    return zoraveCall<jbyteArray>(__func__, nullptr, [&]() -> jbyteArray {
        if (numbers == nullptr || env->GetArrayLength(numbers) < EVENT_NUMBERS)
            return nullptr;
        auto event = std::make_unique<ZZ_WatchEvent>();
        ZZ_WatchEvent& e = *event;
        int result = SDT_WatcherNext(watcherOf(watcher), timeoutMs, &e);
        jbyteArray strings = nullptr;
        if (result == ZZ_SW_SUCCESS &&
            (!zoravePutBlock(env, text, e.text, e.textLen) || !zoravePutBlock(env, photo, e.photo, e.photoLen) ||
             !zoravePutBlock(env, fingerprint, e.fingerprint, e.fingerprintLen) ||
             (e.kind == ZZ_EVENT_CARD_PLACED && (strings = zoraveCardForJava(env, e.card, card)) == nullptr)))
            result = ZORAVE_ERR_INTERNAL;
        if (result != ZZ_SW_SUCCESS)
            e = ZZ_WatchEvent{};
        const jint n[EVENT_NUMBERS] = {
            e.kind, e.family, e.result, e.step, jint(e.textLen), jint(e.photoLen), jint(e.fingerprintLen), result};
        env->SetIntArrayRegion(numbers, 0, EVENT_NUMBERS, n);
        return zoraveRaised(env) ? nullptr : strings;
    });
}

JNIEXPORT void JNICALL Java_com_veyra_zorave_Native_watcherCancel(JNIEnv*, jclass, jlong watcher)
{
    zoraveCallVoid(__func__, [&] { SDT_WatcherCancel(watcherOf(watcher)); });
}

JNIEXPORT void JNICALL Java_com_veyra_zorave_Native_watcherClose(JNIEnv*, jclass, jlong watcher)
{
    zoraveCallVoid(__func__, [&] { SDT_WatcherClose(watcherOf(watcher)); });
}

} // extern "C"
