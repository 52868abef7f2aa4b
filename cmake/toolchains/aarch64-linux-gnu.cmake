# SPDX-License-Identifier: Apache-2.0
# arm64: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake (scripts/cross-test arm64).
set(ZZ_CROSS_TRIPLET aarch64-linux-gnu)
set(ZZ_CROSS_PROCESSOR aarch64)
set(ZZ_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
