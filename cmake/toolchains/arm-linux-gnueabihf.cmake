# SPDX-License-Identifier: Apache-2.0
# armhf: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake (scripts/cross-test armhf).
set(ZZ_CROSS_TRIPLET arm-linux-gnueabihf)
set(ZZ_CROSS_PROCESSOR armv7l)
set(ZZ_CROSS_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# GCC's notes that std::map and vector iterators are passed as GCC 7.1 began to: only code
# built by an older compiler would differ, and none is linked here.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
