// SPDX-License-Identifier: Apache-2.0
// The natives of the Java API that wait: for the field to change on an open reader, and the
// library's watcher. Cancellations and watchers reach Java as longs that only the package's
// own classes hold, each freed once, after its last use.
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

constexpr int EVENT_NUMBERS = 7;

bool putBlock(JNIEnv* env, jbyteArray array, const unsigned char* block, unsigned int length)
{
    if (array == nullptr || env->GetArrayLength(array) < jsize(length))
        return false;
    env->SetByteArrayRegion(array, 0, jsize(length), reinterpret_cast<const jbyte*>(block));
    return !zoraveRaised(env);
}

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

// SDT_WatcherNext. numbers receives kind, family, result, step and the three block lengths;
// the blocks (each ZZ_BLOCK_MAX_SIZE bytes) those of a placed card.
JNIEXPORT jint JNICALL Java_com_veyra_zorave_Native_watcherNext(JNIEnv* env, jclass, jlong watcher, jint timeoutMs,
                                                                jintArray numbers, jbyteArray text, jbyteArray photo,
                                                                jbyteArray fingerprint)
{
    return zoraveCall<jint>(__func__, ZZ_ERR_INTERNAL, [&]() -> jint {
        if (numbers == nullptr || env->GetArrayLength(numbers) < EVENT_NUMBERS)
            return ZORAVE_ERR_NULL;
        auto event = std::make_unique<ZZ_WatchEvent>();
        const int result = SDT_WatcherNext(watcherOf(watcher), timeoutMs, event.get());
        if (result != ZZ_SW_SUCCESS)
            return result;
        const ZZ_WatchEvent& e = *event;
        if (!putBlock(env, text, e.text, e.textLen) || !putBlock(env, photo, e.photo, e.photoLen) ||
            !putBlock(env, fingerprint, e.fingerprint, e.fingerprintLen))
            return ZORAVE_ERR_INTERNAL;
        const jint n[EVENT_NUMBERS] = {
            e.kind, e.family, e.result, e.step, jint(e.textLen), jint(e.photoLen), jint(e.fingerprintLen)};
        env->SetIntArrayRegion(numbers, 0, EVENT_NUMBERS, n);
        return zoraveRaised(env) ? ZORAVE_ERR_INTERNAL : result;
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
