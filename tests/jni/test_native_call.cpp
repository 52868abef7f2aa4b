// SPDX-License-Identifier: Apache-2.0
// The boundary every Java native runs in: no C++ exception reaches the virtual machine.
#include "jni/native_call.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

// Checks the wrappers around a native's body: whatever type is thrown, the caller gets the failure
// value it passed in, while a normal result and a pointer carried as a jlong come back unchanged.
TEST(NativeCall, AnExceptionBecomesTheNativesFailureResult)
{
    EXPECT_EQ(ZORAVE_ERR_INTERNAL,
              zoraveCall<jint>("n", ZORAVE_ERR_INTERNAL, []() -> jint { throw std::runtime_error("x"); }));
    EXPECT_EQ(0, zoraveCall<jlong>("n", 0, []() -> jlong { throw std::bad_alloc(); }));
    EXPECT_EQ(nullptr, zoraveTracedCall<jobjectArray>("n", nullptr, []() -> jobjectArray { throw 42; }));
    bool ran = false;
    // With no result to compare, the flag proves that the body ran up to its throw.
    zoraveCallVoid("n", [&] {
        ran = true;
        throw std::string("thrown");
    });
    EXPECT_TRUE(ran);
}

TEST(NativeCall, ANormalResultPassesThroughUnchanged)
{
    EXPECT_EQ(0x9F, zoraveCall<jint>("n", ZORAVE_ERR_INTERNAL, [] { return 0x9F; }));
    EXPECT_EQ(-1, zoraveTracedCall<jint>("n", ZORAVE_ERR_INTERNAL, [] { return -1; }));
}

TEST(NativeCall, HandlesSurviveTheTripThroughAJavaLong)
{
    int object = 0;
    EXPECT_EQ(&object, zoraveHandle(zoraveHandleToJava(&object)));
    EXPECT_EQ(nullptr, zoraveHandle(0));
}

} // namespace
