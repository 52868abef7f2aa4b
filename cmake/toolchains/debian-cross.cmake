# SPDX-License-Identifier: Apache-2.0
# Shared part of the cross toolchains beside it: Debian's cross compilers for ZZ_CROSS_TRIPLET,
# the target's libraries from its multiarch packages under /usr, and the programs built run
# through qemu's user-mode emulator. The plain emulator, without -L: the loader and libc
# then both come from the target's multiarch libc6, whereas the cross toolchain's copy under
# /usr/<triplet> mixed with them makes every program that starts a thread hang or crash.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ZZ_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${ZZ_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZZ_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZZ_CROSS_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${ZZ_CROSS_QEMU})

# pkg-config reads the target's .pc files only (PKG_CONFIG_PATH may add private ones).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ZZ_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# Libraries and headers of the target only; programs (javac, help2man) of the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
