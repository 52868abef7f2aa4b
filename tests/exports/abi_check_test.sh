#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# packaging/abi/abi.sh on a small library of three versions: one that adds a function, one
# that changes a function's parameters, and the same again under a new SONAME.
# usage: abi_check_test.sh ABI_SH C_COMPILER
set -euo pipefail
abi="$1" cc="$2"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$scratch"
mkdir old new
printf 'struct point { int x; int y; };\nint area(const struct point* p);\nint scale(int by);\n' >old/t.h
printf 'struct point { int x; int y; };\nint area(const struct point* p);\nint scale(long by, int times);\n' >new/t.h
body='int area(const struct point* p) { return p->x * p->y; }'
build() { # build NAME HEADER_DIR SONAME SOURCE
  printf '#include "t.h"\n%s\n%s\n' "$body" "$4" >"$1.c"
  "$cc" -g -shared -fPIC -I"$2" -Wl,-soname,"$3" "$1.c" -o "$1.so"
}
build v1 old libt.so.1 'int scale(int by) { return by; }'
build added old libt.so.1 'int scale(int by) { return by; } int extra(void) { return 1; }'
build changed new libt.so.1 'int scale(long by, int times) { return by * times; }'
build raised new libt.so.2 'int scale(long by, int times) { return by * times; }'

record="$scratch/t.abi"
"$abi" renew "$record" v1.so old >/dev/null || fail "the first record was refused"
"$abi" check "$record" v1.so old >/dev/null || fail "the recorded library itself does not pass"
"$abi" check "$record" added.so old >/dev/null || fail "an added function fails the check"
if "$abi" check "$record" changed.so new >out; then fail "changed parameters pass the check"; fi
grep -q 'scale' out || fail "the report does not name the changed function:"$'\n'"$(cat out)"
if "$abi" renew "$record" changed.so new >/dev/null; then fail "an incompatible record was renewed under the same SONAME"; fi
if "$abi" check "$record" raised.so new >/dev/null; then fail "a new SONAME passes against the old record"; fi
"$abi" renew "$record" raised.so new >/dev/null || fail "the record of a new SONAME was refused"
"$abi" check "$record" raised.so new >/dev/null || fail "the renewed record does not pass"
echo "abi.sh: additions pass, a changed function fails until a new SONAME is recorded"
