// The natives of the Java API in com.veyra.zorave: results in words and by class from the
// library's one table, and a serial open that also tells why it failed.
#include "jni/native_call.h"
#include "zuzarizez.h"

#include <cerrno>

extern "C" {

JNIEXPORT jstring JNICALL Java_com_veyra_zorave_Native_resultText(JNIEnv* env, jclass, jint family, jint code)
{
    return zoraveCall<jstring>(__func__, nullptr, [&] {
        jstring text = env->NewStringUTF(SDT_ResultText(family, code));
        return zoraveRaised(env) ? nullptr : text;
    });
}

JNIEXPORT jint JNICALL Java_com_veyra_zorave_Native_resultClass(JNIEnv*, jclass, jint family, jint code)
{
    return zoraveCall<jint>(__func__, ZZ_CLASS_INTERNAL, [&] { return SDT_ResultClass(family, code); });
}

// reason[0] receives errno when the open fails (0 when the library left none).
JNIEXPORT jlong JNICALL Java_com_veyra_zorave_Native_openSerial(JNIEnv* env, jclass, jstring port, jint baud,
                                                               jintArray reason)
{
    return zoraveCall<jlong>(__func__, 0, [&]() -> jlong {
        JavaText name(env, port);
        if (name.get() == nullptr)
            return 0;
        errno = 0;
        void* handle = SDT_OpenDevice2(nullptr, name.get(), baud);
        const jint error = errno;
        if (handle == nullptr && reason != nullptr && env->GetArrayLength(reason) >= 1) {
            env->SetIntArrayRegion(reason, 0, 1, &error);
            zoraveRaised(env); // the handle is null either way
        }
        return zoraveHandleToJava(handle);
    });
}

} // extern "C"
