#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the built tree into a scratch prefix and uses it as an outside project would, with
# the guide's example run against the emulated reader. LANGUAGE c: the C example built with
# pkg-config and with find_package(zuzarizez), and the installed `sdtcard serve` where the
# tool and its bridge are installed; java: the Java example built against the installed jar.
# usage: consumption_test.sh LANGUAGE BUILD_DIR GUIDE EMULATOR CARD_FILE [SANITIZER_FLAGS]
# The build's own compiler, CMake toolchain file and Java build and run the examples, so that
# a cross build's are the target's: CC, ZZ_TOOLCHAIN_FILE, ZZ_JAVA (cc, none, java).
set -euo pipefail
language="$1" build="$2" guide="$3" emulator="$4" card="$5" sanitize="${6:-}"
cc="${CC:-cc}" java="${ZZ_JAVA:-java}"
toolchain=()
if [ -n "${ZZ_TOOLCHAIN_FILE:-}" ]; then toolchain=(-DCMAKE_TOOLCHAIN_FILE="$ZZ_TOOLCHAIN_FILE"); fi
source "$(dirname "$0")/scratch.sh" "$build"
source "$(dirname "$0")/bridge_check.sh"

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "install"; }
pc=$(find "$prefix" -name zuzarizez.pc)
[ -n "$pc" ] || fail "no zuzarizez.pc installed"
libdir=$(dirname "$(dirname "$pc")")

# The guide's example: the fenced block whose info string names the file.
extract() {
  awk -v name="$1" '
    $0 ~ "^```[a-z]+ " name "$" { inside = 1; found = 1; next }
    inside && /^```/ { inside = 0; next }
    inside { print }
    END { exit found ? 0 : 1 }' "$guide" >"$scratch/src/$1" || fail "$guide has no block marked '$1'"
}
mkdir -p "$scratch/src"

# Its standard error too, where it says each command done: the port comes first.
coproc EMU { exec "$emulator" --until-stdin-closes --card "$card" 2>&1; }
stop_emulator() { exec {EMU[1]}>&-; wait "$EMU_PID" 2>/dev/null; }
cleanup_hooks+=(stop_emulator)
read -r port <&"${EMU[0]}" || fail "the emulator printed no port"
# emulator_does COMMAND: changes the emulated reader and waits until the emulator says so.
emulator_does() {
  local said
  echo "$1" >&"${EMU[1]}"
  read -r -t 30 said <&"${EMU[0]}" || fail "the emulator did not answer '$1'"
  [[ "$said" != *"refused: "* ]] || fail "the emulator $said"
}

# The card's holder and number, as the examples print them.
holder=$(sed -n 's/^name = //p' "$card")
number=$(sed -n 's/^id_number = //p' "$card")
expect_card() {
  local what="$1" out="$2"
  grep -q "$holder" <<<"$out" && grep -q "$number" <<<"$out" ||
    fail "$what did not print the card ($holder, $number):"$'\n'"$out"
}
# The program must load the installed library, not the build tree's. Its own loader tells
# (ldd would ask the host's, which knows no program of another architecture).
expect_installed_lib() {
  local what="$1"; shift
  local resolved loader
  loader=$(readelf -l "$scratch/$what" | sed -n 's/.*program interpreter: \(.*\)]$/\1/p')
  resolved=$(env "$@" "$loader" --list "$scratch/$what" | awk '/libzuzarizez\.so\.1/ {print $3}')
  [ "$resolved" = "$libdir/libzuzarizez.so.1" ] || fail "$what loads '$resolved', not the installed library"
}

c_with_pkgconfig() {
  export PKG_CONFIG_PATH="$libdir/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
  # shellcheck disable=SC2046,SC2086
  "$cc" -Wall -Wextra -Werror $sanitize "$scratch/src/readcard.c" -o "$scratch/readcard-pkgconfig" \
    $(pkg-config --cflags --libs zuzarizez) || fail "the C example does not build with pkg-config"
  expect_installed_lib readcard-pkgconfig LD_LIBRARY_PATH="$libdir"
  expect_card "the pkg-config build" "$(LD_LIBRARY_PATH="$libdir" "$scratch/readcard-pkgconfig" "$port")"
}

c_with_find_package() {
  mkdir -p "$scratch/cmake-src"
  cp "$scratch/src/readcard.c" "$scratch/cmake-src/"
  cat >"$scratch/cmake-src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(readcard C)
find_package(zuzarizez 1 REQUIRED)
add_executable(readcard readcard.c)
target_compile_options(readcard PRIVATE -Wall -Wextra -Werror)
target_link_libraries(readcard PRIVATE zuzarizez::zuzarizez)
CMAKE
  cmake -S "$scratch/cmake-src" -B "$scratch/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" "${toolchain[@]}" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_C_FLAGS="$sanitize" >"$scratch/cmake.log" &&
    cmake --build "$scratch/cmake-build" >>"$scratch/cmake.log" ||
    { cat "$scratch/cmake.log"; fail "the C example does not build with find_package"; }
  # CMake's build RUNPATH points at the imported library: no LD_LIBRARY_PATH here.
  cp "$scratch/cmake-build/readcard" "$scratch/readcard-cmake"
  expect_installed_lib readcard-cmake
  expect_card "the find_package build" "$("$scratch/readcard-cmake" "$port")"
}

# The C example tells an empty field (exit 2) from a reader that refused the search (exit 1).
c_without_card() {
  local cases=(
    "remove|2|no card in the field"
    "fault fail-status=0x41|1|card not read"
  ) entry command code words out status
  for entry in "${cases[@]}"; do
    IFS='|' read -r command code words <<<"$entry"
    emulator_does "$command"
    status=0
    out=$(LD_LIBRARY_PATH="$libdir" "$scratch/readcard-pkgconfig" "$port" 2>&1) || status=$?
    [ "$status" = "$code" ] && grep -q "$words" <<<"$out" ||
      fail "after '$command' the C example exited $status, not $code with '$words':"$'\n'"$out"
  done
}

# The installed tool's `serve` runs the installed bridge, found from the tool's own place.
sdtcard="$prefix/bin/sdtcard"
tool_has_serve() { [ -x "$sdtcard" ] && LD_LIBRARY_PATH="$libdir" "$sdtcard" --help | grep -q '^  serve '; }
tool_serves() {
  emulator_does clear
  expect_installed_bridge "$sdtcard" "$prefix/libexec/zuzarizez/sdtcard-serve" "$port" LD_LIBRARY_PATH="$libdir"
}

java_with_jar() {
  local jar="$prefix/share/java/zorave.jar" out
  [ -f "$jar" ] || fail "zorave.jar was not installed"
  # No performance data: a virtual machine would leave /tmp/hsperfdata_<user> behind.
  javac -J-XX:-UsePerfData -Xlint:all -Werror -cp "$jar" -d "$scratch/classes" "$scratch/src/ReadCard.java" ||
    fail "the Java example does not build"
  local java_env=()
  if [ -n "$sanitize" ]; then
    # The JVM is not instrumented: the sanitizer runtimes must come first, and the JVM's own
    # signals and allocations are none of their business.
    java_env=(LD_PRELOAD="$("$cc" -print-file-name=libasan.so) $("$cc" -print-file-name=libubsan.so)"
              ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1)
  fi
  out=$(cd "$scratch" && env "${java_env[@]}" "$java" -XX:-UsePerfData -cp "$jar:$scratch/classes" \
    -Djava.library.path="$libdir/jni" ReadCard "$port") || fail "the Java example failed:"$'\n'"$out"
  expect_card "the Java example" "$out"
}

case "$language" in
  c)
    extract readcard.c
    echo "== C, with pkg-config"; c_with_pkgconfig
    echo "== C, with find_package(zuzarizez)"; c_with_find_package
    echo "== C, without a card to read"; c_without_card
    if tool_has_serve; then echo "== the tool's bridge"; tool_serves; fi ;;
  java)
    extract ReadCard.java
    echo "== Java, with the installed jar"; java_with_jar ;;
  *) fail "unknown language '$language'" ;;
esac
