// SPDX-License-Identifier: Apache-2.0
// The preloaded stamp's last moment for the Java benchmark, which loads this same object
// (already in the process) so that the virtual machine finds the native.
#include "watcher_stamp.h"

#include <jni.h>

JNIEXPORT jlong JNICALL Java_BenchJavaEvents_libraryNanos(JNIEnv* env, jclass cls)
{
    (void)env;
    (void)cls;
    return watcher_stamp_last();
}
