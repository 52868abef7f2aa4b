// Java strings as the C exports take them.
#include "jni/native_call.h"

#include <cstdlib>
#include <cstring>

char* jstringTostring(JNIEnv* env, jstring string)
{
    if (string == nullptr)
        return nullptr;
    jclass stringClass = env->FindClass("java/lang/String");
    jmethodID getBytes = env->GetMethodID(stringClass, "getBytes", "(Ljava/lang/String;)[B");
    jstring encoding = env->NewStringUTF("utf-8");
    auto bytes = static_cast<jbyteArray>(env->CallObjectMethod(string, getBytes, encoding));
    env->DeleteLocalRef(encoding);
    env->DeleteLocalRef(stringClass);
    if (bytes == nullptr) { // the encoder failed; the binding throws nothing of its own
        env->ExceptionClear();
        return nullptr;
    }
    const jsize length = env->GetArrayLength(bytes);
    char* copy = nullptr;
    jbyte* elements = env->GetByteArrayElements(bytes, nullptr);
    if (length > 0) {
        copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
        if (copy != nullptr) {
            std::memcpy(copy, elements, static_cast<size_t>(length));
            copy[length] = '\0';
        }
    }
    env->ReleaseByteArrayElements(bytes, elements, 0);
    env->DeleteLocalRef(bytes);
    return copy;
}
