// SPDX-License-Identifier: Apache-2.0
// Java strings as the C exports take them.
#include "jni/native_call.h"

#include <cstdlib>

// Lets Java encode the string through String.getBytes, which gives standard UTF-8, unlike the
// modified form of GetStringUTFChars, then copies the bytes into malloc'ed memory. Local
// references are deleted along the way, so repeated calls within one native do not pile them up.
char* jstringTostring(JNIEnv* env, jstring string)
{
    if (string == nullptr)
        return nullptr;
    jclass stringClass = env->FindClass("java/lang/String");
    if (zoraveRaised(env))
        return nullptr;
    jmethodID getBytes = env->GetMethodID(stringClass, "getBytes", "(Ljava/lang/String;)[B");
    // Kept in a flag so that stringClass is released on both paths.
    const bool noMethod = zoraveRaised(env);
    env->DeleteLocalRef(stringClass);
    if (noMethod)
        return nullptr;
    jstring encoding = env->NewStringUTF("utf-8");
    if (zoraveRaised(env))
        return nullptr;
    auto bytes = static_cast<jbyteArray>(env->CallObjectMethod(string, getBytes, encoding));
    const bool encoderFailed = zoraveRaised(env) || bytes == nullptr;
    env->DeleteLocalRef(encoding);
    if (encoderFailed)
        return nullptr;
    const jsize length = env->GetArrayLength(bytes);
    // Five bytes take six with the terminator; an empty string yields null, just as a failure
    // does.
    char* copy = length > 0 ? static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1)) : nullptr;
    if (copy != nullptr) {
        env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(copy));
        copy[length] = '\0';
        if (zoraveRaised(env)) {
            std::free(copy);
            copy = nullptr;
        }
    }
    env->DeleteLocalRef(bytes);
    return copy;
}
