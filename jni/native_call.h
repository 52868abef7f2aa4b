// SPDX-License-Identifier: Apache-2.0
// What every native of the Java binding shares: the log tag and trace, the handle as a
// Java long, and the boundary that keeps C++ exceptions out of the Java virtual machine.
#pragma once

#include "support/logprintf.h"
#include "zuzarizez.h"

#include <jni.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

constexpr const char* ZORAVE_TAG = "ZORAVE_JNI";
constexpr int ZORAVE_DEBUG = 3;

// Codes of the natives themselves, besides the exports' results passed through.
constexpr jint ZORAVE_ERR_NULL = -3; // a needed array, object or string is null; nothing touched
constexpr jint ZORAVE_ERR_STUB = -2; // card-module natives not offered through Java
constexpr jint ZORAVE_ERR_FIT = -4;  // the output does not fit its array (or the input its size); nothing written
constexpr jint ZORAVE_ERR_INTERNAL = ZZ_ERR_INTERNAL; // the library failed inside (an exception); nothing written

inline void* zoraveHandle(jlong handle)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(handle));
}

inline jlong zoraveHandleToJava(void* handle)
{
    return static_cast<jlong>(reinterpret_cast<intptr_t>(handle)); // sign-extends where pointers are 32 bits
}

// Runs a native's body; any C++ exception becomes `onFailure` and an ERROR line, so that
// none unwinds through the virtual machine's frames.
template <typename R, typename Body>
R zoraveCall(const char* native, R onFailure, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        try {
            XLogPrintf(6, ZORAVE_TAG, "[%d]: %s: internal failure\n", __LINE__, native);
        } catch (...) {
        }
        return onFailure;
    }
}

// The same after the entry trace "--->" with the native's exported name (its __func__).
template <typename R, typename Body>
R zoraveTracedCall(const char* native, R onFailure, Body&& body) noexcept
{
    return zoraveCall(native, onFailure, [&] {
        XLogPrintf(ZORAVE_DEBUG, ZORAVE_TAG, "--->%s\n", native);
        return std::forward<Body>(body)();
    });
}

// Natives without a result.
template <typename Body>
void zoraveCallVoid(const char* native, Body&& body) noexcept
{
    zoraveCall(native, 0, [&] {
        std::forward<Body>(body)();
        return 0;
    });
}

// Whether the JNI call just made raised a Java exception. It is cleared: no native throws
// one, it returns its own failure code instead. Every call that can raise one is followed by
// this check before any further JNI call.
inline bool zoraveRaised(JNIEnv* env)
{
    if (!env->ExceptionCheck())
        return false;
    env->ExceptionClear();
    return true;
}

// Turns a Java string into a malloc'ed 0-terminated UTF-8 copy (free it); null for an empty
// or null string, or when memory runs out.
char* jstringTostring(JNIEnv* env, jstring string);

// A jstringTostring copy, freed at the end of the scope whatever happens.
class JavaText {
public:
    JavaText(JNIEnv* env, jstring string) : text_(jstringTostring(env, string)) {}
    ~JavaText() { std::free(text_); }
    JavaText(const JavaText&) = delete;
    JavaText& operator=(const JavaText&) = delete;
    const char* get() const { return text_; }

private:
    char* text_;
};
