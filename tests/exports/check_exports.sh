#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The shared library exports exactly the functions its header declares with ZZ_API, one to
# one, under the SONAME given; besides them only the JNI natives, and those only when it was
# built with the Java API.
# usage: check_exports.sh LIBRARY HEADER SONAME WITH_JAVA(0|1)
set -euo pipefail
lib="$1" header="$2" expected_soname="$3" with_java="$4"

soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" != "$expected_soname" ]; then
  echo "SONAME is '$soname', expected $expected_soname"; exit 1
fi

# Every declaration line that begins with ZZ_API names its function before the first '('.
declared=$(grep -E '^ZZ_API ' "$header" | sed -nE 's/^ZZ_API [^(]*[ *]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/p' | sort)
lines=$(grep -cE '^ZZ_API ' "$header")
[ "$(wc -l <<<"$declared")" -eq "$lines" ] || { echo "a ZZ_API line of $header names no function"; exit 1; }
[ -z "$(uniq -d <<<"$declared")" ] || { echo "declared twice: $(uniq -d <<<"$declared")"; exit 1; }

# Functions and objects the library defines itself (not the toolchain's section markers).
symbols=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' |
  grep -Ev '^(_init|_fini|_edata|_end|__bss_start)$' | sort -u)
natives=$(grep -E '^(Java_com_veyra_[A-Za-z0-9_]+|JNI_OnLoad|JNI_OnUnload)$' <<<"$symbols" || true)
c_symbols=$(grep -Ev '^(Java_|JNI_On)' <<<"$symbols" || true)

if ! diff <(echo "$declared") <(echo "$c_symbols") >/dev/null; then
  echo "the header's ZZ_API functions (<) and the library's other exports (>) differ:"
  diff <(echo "$declared") <(echo "$c_symbols") | grep '^[<>]'
  exit 1
fi
strays=$(grep -E '^(Java_|JNI_On)' <<<"$symbols" | grep -vxF "$natives" || true)
[ -z "$strays" ] || { echo "exports that are neither C functions nor natives of com.veyra:"; echo "$strays"; exit 1; }
if [ "$with_java" = 1 ] && [ -z "$natives" ]; then echo "built with Java, but no JNI natives exported"; exit 1; fi
if [ "$with_java" != 1 ] && [ -n "$natives" ]; then echo "built without Java, yet JNI natives exported:"; echo "$natives"; exit 1; fi
echo "$(wc -l <<<"$declared") functions of the header exported one to one$([ -n "$natives" ] && echo ", and $(wc -l <<<"$natives") JNI natives")"
