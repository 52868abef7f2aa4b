// SPDX-License-Identifier: Apache-2.0
// Natives of com.veyra.Zorave that enumerate, open and close readers. The device list links
// an enumeration with a later open by device object.
#include "jni/native_call.h"
#include "zuzarizez.h"

#include <cstring>

namespace {

// Hands enumerated readers to Java as objects and later opens one by finding its record again.
// enumDevices fills the static deviceList and builds an object from each record; openDevice reads
// four numbers back from such an object and searches deviceList for them, so an enumeration has to
// come first. Opening by port name bypasses the list. Either way the handle travels to Java as a
// jlong, which the close call turns back into a native handle.
constexpr int DEVICE_LIST_SIZE = 16;

// The records of the last enumeration; those past the readers then found keep older ones.
_XUSBDevice deviceList[DEVICE_LIST_SIZE];

struct DeviceFields {
    jfieldID vid, pid, serialNumber, busNumber, deviceAddress, extraPtr;
};

// Serves both directions: building objects and reading one back. All six fields must exist with
// exactly these signatures, even though openDevice uses only four of them. On false, f may be
// partly filled and must not be used.
bool lookUpFields(JNIEnv* env, jclass cls, DeviceFields& f)
{
    const struct {
        jfieldID* id;
        const char* name;
        const char* signature;
    } fields[] = {{&f.vid, "vid", "I"},
                  {&f.pid, "pid", "I"},
                  {&f.serialNumber, "serialNumber", "Ljava/lang/String;"},
                  {&f.busNumber, "bus_number", "I"},
                  {&f.deviceAddress, "device_address", "I"},
                  {&f.extraPtr, "extraPtr", "J"}};
    for (const auto& field : fields) {
        *field.id = env->GetFieldID(cls, field.name, field.signature);
        // Checked after each lookup, because JNI does not allow another GetFieldID while an
        // exception is pending.
        if (zoraveRaised(env))
            return false;
    }
    return true;
}

jobject newDeviceObject(JNIEnv* env, jclass cls, jmethodID init, const DeviceFields& f, const _XUSBDevice& d)
{
    jobject o = env->NewObject(cls, init);
    if (zoraveRaised(env))
        return nullptr;
    // One byte longer than the record's field and zeroed, so the text is terminated even when the
    // serial number fills the field completely.
    char serial[sizeof d.serialNumber + 1] = {};
    std::memcpy(serial, d.serialNumber, sizeof d.serialNumber);
    jstring s = env->NewStringUTF(serial);
    if (zoraveRaised(env)) {
        env->DeleteLocalRef(o);
        return nullptr;
    }
    env->SetIntField(o, f.vid, d.vid);
    env->SetIntField(o, f.pid, d.pid);
    env->SetObjectField(o, f.serialNumber, s);
    env->SetIntField(o, f.busNumber, static_cast<jint>(d.bus_number));
    env->SetIntField(o, f.deviceAddress, static_cast<jint>(d.device_address));
    // Keeps the low 32 bits and extends their sign: 0xFFFFFFFE reaches Java as -2, not as
    // 4294967294.
    env->SetLongField(o, f.extraPtr, static_cast<jlong>(static_cast<int32_t>(d.extraPtr)));
    env->DeleteLocalRef(s);
    return o;
}

jobjectArray enumDevices(JNIEnv* env)
{
    // Zero and negative results both end in null. The count itself is not passed on: with two
    // readers found, the Java array still has 16 elements, and those from index 2 on come from
    // whatever the list held before.
    if (SDT_EnumDevice(deviceList, DEVICE_LIST_SIZE) <= 0) {
        XLogPrintf(ZORAVE_DEBUG, ZORAVE_TAG, "找不到设备!\r\n");
        return nullptr;
    }
    // Any failure (out of Java memory above all) gives null: no half-filled array.
    jclass cls = env->FindClass("com/veyra/XUsbDevice");
    if (zoraveRaised(env))
        return nullptr;
    jmethodID init = env->GetMethodID(cls, "<init>", "()V");
    DeviceFields f{};
    if (zoraveRaised(env) || !lookUpFields(env, cls, f))
        return nullptr;
    jobjectArray array = env->NewObjectArray(DEVICE_LIST_SIZE, cls, nullptr);
    if (zoraveRaised(env))
        return nullptr;
    for (int i = 0; i < DEVICE_LIST_SIZE; ++i) {
        jobject o = newDeviceObject(env, cls, init, f, deviceList[i]);
        if (o == nullptr)
            return nullptr;
        env->SetObjectArrayElement(array, i, o);
        // The outcome is saved first so that the local reference is released on success and
        // failure alike. Without the release, references would pile up over the loop, and JNI
        // guarantees room for only 16 by default.
        const bool stored = !zoraveRaised(env);
        env->DeleteLocalRef(o);
        if (!stored)
            return nullptr;
    }
    return array;
}

jlong openDevice(JNIEnv* env, jobject device)
{
    if (device == nullptr)
        return 0;
    jclass cls = env->GetObjectClass(device);
    DeviceFields f{};
    if (!lookUpFields(env, cls, f))
        return 0;
    const jint vid = env->GetIntField(device, f.vid);
    const jint pid = env->GetIntField(device, f.pid);
    const jint bus = env->GetIntField(device, f.busNumber);
    const jint address = env->GetIntField(device, f.deviceAddress);
    for (int i = 0; i < DEVICE_LIST_SIZE; ++i) {
        const _XUSBDevice& d = deviceList[i];
        XLogPrintf(ZORAVE_DEBUG, ZORAVE_TAG, " vid=%d, deviceList[%d].vid=%d\n", vid, i, d.vid);
        XLogPrintf(ZORAVE_DEBUG, ZORAVE_TAG, " pid=%d, deviceList[%d].pid=%d\n", pid, i, d.pid);
        XLogPrintf(ZORAVE_DEBUG, ZORAVE_TAG, " bus_number=%d, deviceList[%d].bus_number=%d\n", bus, i,
                   static_cast<int>(d.bus_number));
        XLogPrintf(ZORAVE_DEBUG, ZORAVE_TAG, " device_address=%d, deviceList[%d].device_address=%d\n\n", address, i,
                   static_cast<int>(d.device_address));
        // All four numbers must agree, so two readers of the same model are told apart by bus and
        // address. The serial number and extraPtr are not compared, and the first match wins.
        if (d.vid == vid && d.pid == pid && static_cast<jint>(d.bus_number) == bus &&
            static_cast<jint>(d.device_address) == address) {
            XLogPrintf(ZORAVE_DEBUG, ZORAVE_TAG, "start open device deviceList[%d]\n", i);
            // The library gets the stored record, not one rebuilt from the Java object, so changes
            // Java made to the other fields have no effect.
            return zoraveHandleToJava(SDT_OpenDevice(&deviceList[i]));
        }
    }
    return 0;
}

} // namespace

extern "C" {

JNIEXPORT jobjectArray JNICALL Java_com_veyra_Zorave_SDTEnumDevice(JNIEnv* env, jclass)
{
    return zoraveTracedCall<jobjectArray>(__func__, nullptr, [&] { return enumDevices(env); });
}

JNIEXPORT jlong JNICALL Java_com_veyra_Zorave_SDTOpenDevice(JNIEnv* env, jclass, jobject device)
{
    return zoraveTracedCall<jlong>(__func__, 0, [&] { return openDevice(env, device); });
}

JNIEXPORT jlong JNICALL Java_com_veyra_Zorave_SDTOpenDevice2(JNIEnv* env, jclass, jstring port, jint baud)
{
    return zoraveTracedCall<jlong>(__func__, 0, [&] {
        // The JavaText object lives until the lambda returns, so the port text outlasts the open
        // call that uses it.
        JavaText name(env, port);
        return zoraveHandleToJava(SDT_OpenDevice2(nullptr, name.get(), baud));
    });
}

JNIEXPORT jint JNICALL Java_com_veyra_Zorave_SDTClosDevice(JNIEnv*, jclass, jlong handle)
{
    return zoraveTracedCall<jint>(__func__, ZORAVE_ERR_INTERNAL, [&] { return SDT_CloseDevice(zoraveHandle(handle)); });
}

} // extern "C"
