// SPDX-License-Identifier: Apache-2.0
// The natives of the Java API in com.veyra.zorave that take no reader yet: results in words
// and by class from the library's one table, its version, the USB readers attached, and
// opening a reader with the reason when it fails; and the version that Zorave checks at load.
#include "jni/native_call.h"
#include "sdt/usb_readers.h"
#include "zuzarizez.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr int USB_LIST_CAPACITY = 16;

// A failed open's errno into reason[0]; the handle, null either way, is returned.
jlong openResult(JNIEnv* env, void* handle, jint error, jintArray reason)
{
    if (handle == nullptr && reason != nullptr && env->GetArrayLength(reason) >= 1) {
        env->SetIntArrayRegion(reason, 0, 1, &error);
        zoraveRaised(env);
    }
    return zoraveHandleToJava(handle);
}

// A serial number as a Java string: NewStringUTF takes no byte above 0x7F as it comes.
jstring asciiString(JNIEnv* env, const char* text)
{
    char ascii[sizeof(_XUSBDevice::serialNumber)] = {};
    for (size_t i = 0; i + 1 < sizeof ascii && text[i] != '\0'; ++i)
        ascii[i] = (text[i] & 0x80) != 0 ? '?' : text[i];
    jstring s = env->NewStringUTF(ascii);
    return zoraveRaised(env) ? nullptr : s;
}

} // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_veyra_zorave_Native_resultText(JNIEnv* env, jclass, jint family, jint code)
{
    return zoraveCall<jstring>(__func__, nullptr, [&] {
        jstring text = env->NewStringUTF(SDT_ResultText(family, code));
        return zoraveRaised(env) ? nullptr : text;
    });
}

JNIEXPORT jstring JNICALL Java_com_veyra_zorave_Native_resultTextIn(JNIEnv* env, jclass, jint family, jint code,
                                                                    jstring language)
{
    return zoraveCall<jstring>(__func__, nullptr, [&]() -> jstring {
        JavaText tag(env, language);
        if (tag.get() == nullptr)
            return nullptr;
        jstring text = env->NewStringUTF(SDT_ResultTextIn(family, code, tag.get()));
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
        return openResult(env, handle, errno, reason);
    });
}

// serial null or empty: the first reader attached.
JNIEXPORT jlong JNICALL Java_com_veyra_zorave_Native_openUsb(JNIEnv* env, jclass, jstring serial, jintArray reason)
{
    return zoraveCall<jlong>(__func__, 0, [&]() -> jlong {
        JavaText wanted(env, serial);
        _XUSBDevice device{};
        int error = 0;
        void* handle = ZZ_OpenUsbReader(wanted.get(), device, error);
        return openResult(env, handle, error, reason);
    });
}

// The USB readers attached, without a word on standard output: their serial numbers, and
// bus number and device address of reader i in busAndAddress[2i], [2i + 1] (as many as fit).
JNIEXPORT jobjectArray JNICALL Java_com_veyra_zorave_Native_listUsb(JNIEnv* env, jclass, jintArray busAndAddress)
{
    return zoraveCall<jobjectArray>(__func__, nullptr, [&]() -> jobjectArray {
        _XUSBDevice list[USB_LIST_CAPACITY] = {};
        int count = ZZ_EnumReaders(list, USB_LIST_CAPACITY);
        if (busAndAddress == nullptr)
            return nullptr;
        count = std::min(count, int(env->GetArrayLength(busAndAddress) / 2));
        jclass stringClass = env->FindClass("java/lang/String");
        if (zoraveRaised(env))
            return nullptr;
        jobjectArray serials = env->NewObjectArray(count, stringClass, nullptr);
        env->DeleteLocalRef(stringClass);
        if (zoraveRaised(env))
            return nullptr;
        for (int i = 0; i < count; ++i) {
            jstring s = asciiString(env, list[i].serialNumber);
            if (s == nullptr)
                return nullptr;
            env->SetObjectArrayElement(serials, i, s);
            env->DeleteLocalRef(s);
            const jint where[2] = {jint(list[i].bus_number), jint(list[i].device_address)};
            env->SetIntArrayRegion(busAndAddress, 2 * i, 2, where);
            if (zoraveRaised(env))
                return nullptr;
        }
        return serials;
    });
}

// Zorave's own, for the version check at load.
JNIEXPORT jstring JNICALL Java_com_veyra_Zorave_libraryVersion(JNIEnv* env, jclass)
{
    return zoraveCall<jstring>(__func__, nullptr, [&] {
        jstring text = env->NewStringUTF(SDT_GetLibraryVersion(nullptr, nullptr, nullptr));
        return zoraveRaised(env) ? nullptr : text;
    });
}

} // extern "C"
