#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configures and builds the library alone, every other part turned off, in a scratch tree:
# the configure must look for no JDK, GoogleTest, HTTP library, pytest, umockdev or help2man,
# and the library must export the header's functions without the JNI natives, with the
# recorded C interface.
# usage: library_alone_test.sh SOURCE_DIR C_COMPILER CXX_COMPILER [TOOLCHAIN_FILE]
set -euo pipefail
src="$1" cc="$2" cxx="$3" toolchain="${4:-}"
compilers=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx")
# A cross build's toolchain file also names the target's libraries.
if [ -n "$toolchain" ]; then compilers=(-DCMAKE_TOOLCHAIN_FILE="$toolchain"); fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A find_package of a disabled package that the configure REQUIRES is an error of its own.
cmake -S "$src" -B "$scratch" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${compilers[@]}" \
  -DZZ_WITH_JAVA=OFF -DZZ_WITH_PYTHON=OFF -DZZ_WITH_TOOLS=OFF -DZZ_WITH_SERVE=OFF \
  -DZZ_BUILD_TESTS=OFF -DZZ_BUILD_BENCH=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Java=ON -DCMAKE_DISABLE_FIND_PACKAGE_JNI=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; fail "the configure with every part off failed"; }

# What the configure looked for leaves its trace in the cache.
looked=$(grep -E '^(__pkg_config_checked_(HTTPLIB|UMOCKDEV)|Java_[A-Z_]+_EXECUTABLE|JAVA_INCLUDE_PATH|GTest_DIR|ZZ_PYTHON3|ZZ_BENCH_PYTHON3|HELP2MAN|UMOCKDEV_WRAPPER)[:=]' \
  "$scratch/CMakeCache.txt" || true)
[ -z "$looked" ] || fail "the configure looked for what the library does not need:"$'\n'"$looked"

cmake --build "$scratch" -j "$(( $(nproc) > 8 ? 8 : $(nproc) ))" >"$scratch/build.log" 2>&1 ||
  { tail -n 40 "$scratch/build.log"; fail "the library alone does not build"; }
if grep -q 'warning:' "$scratch/build.log"; then grep 'warning:' "$scratch/build.log"; fail "warnings"; fi

lib="$scratch/libzuzarizez.so.1"
[ -f "$lib" ] || fail "no $lib"
"$src/tests/exports/check_exports.sh" "$lib" "$src/include/zuzarizez.h" libzuzarizez.so.1 0 ||
  fail "the exports of the library alone"
rc=0
"$src/packaging/abi/abi.sh" check "$src/packaging/abi/zuzarizez.abi" "$lib" "$src/include" "$scratch/include" || rc=$?
# 77: the record is of another architecture than a cross build's (abi.sh says so).
[ "$rc" -eq 0 ] || [ "$rc" -eq 77 ] || fail "the C interface of the library alone"
echo "the library alone configures without the other parts' tools and builds"
