#!/usr/bin/env bash
# A recorded C interface of a shared library (packaging/abi/zuzarizez.abi for ours, written by
# libabigail's abidw) against a built library, with the directories of its public headers.
#   abi.sh check RECORD LIBRARY HEADER_DIR...   fails on an incompatible change (a function or
#                                               type callers use that changed or went); additions pass
#   abi.sh renew RECORD LIBRARY HEADER_DIR...   writes the record anew from LIBRARY; refuses an
#                                               incompatible change while the SONAME is the record's
# The build runs renew as `ninja -C build abi-record`. The Java natives are left out: they are
# the jar's, which travels with the library, and a build without Java has none.
set -euo pipefail
mode="$1" record="$2" lib="$3"
shift 3
headers=()
for dir in "$@"; do headers+=(--headers-dir2 "$dir"); done

for tool in abidw abidiff; do
  command -v "$tool" >/dev/null || { echo "$tool not found: scripts/deps installs abigail-tools"; exit 1; }
done
# Without debug information only the symbols could be compared, not the types.
if ! grep -q '\.debug_info' <<<"$(readelf -S "$lib")"; then
  echo "SKIPPED: $lib has no debug information (build with -DCMAKE_BUILD_TYPE=RelWithDebInfo or Debug)"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/java.suppr" <<'SUPPR'
[suppress_function]
  name_regexp = ^(Java_|JNI_On)
  drop = yes
[suppress_function]
  symbol_name_regexp = ^(Java_|JNI_On)
  drop = yes
SUPPR

soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
recorded=$(sed -n "1s/.* soname='\([^']*\)'.*/\1/p" "$record" 2>/dev/null || true)

# compare: abidiff's report in $scratch/report; returns its bit mask (1 error, 2 usage, 4 change,
# 8 a change abidiff knows to break callers). Added functions and variables are left out of it,
# so any change that remains is one to what callers use: a removed function or a changed type.
compare() {
  local rc=0
  abidiff --no-show-locs --no-added-syms --drop-private-types "${headers[@]}" \
    --suppressions "$scratch/java.suppr" "$record" "$lib" >"$scratch/report" 2>&1 || rc=$?
  return "$rc"
}

case "$mode" in
  check)
    [ -f "$record" ] || { echo "no record $record: write it with abi.sh renew (ninja -C build abi-record)"; exit 1; }
    if [ "$soname" != "$recorded" ]; then
      echo "the library's SONAME is $soname, the record's $recorded: a new major version starts a new"
      echo "record (ninja -C build abi-record)"
      exit 1
    fi
    # The record holds one architecture's types (sizes, alignments): another architecture's
    # library is not comparable with it, and the record's own build checks the interface.
    abidw --no-show-locs --out-file "$scratch/built.abi" "$lib"
    built_arch=$(sed -n "1s/.* architecture='\([^']*\)'.*/\1/p" "$scratch/built.abi")
    recorded_arch=$(sed -n "1s/.* architecture='\([^']*\)'.*/\1/p" "$record")
    if [ "$built_arch" != "$recorded_arch" ]; then
      echo "SKIPPED: the record is of $recorded_arch, the library of $built_arch; the build for $recorded_arch checks it"
      exit 77
    fi
    rc=0; compare || rc=$?
    cat "$scratch/report"
    if (( rc & 3 )); then echo "abidiff could not compare (exit $rc)"; exit 1; fi
    if (( rc & 12 )); then
      echo "An incompatible change of the C interface of $soname (above). Keep the interface, or raise"
      echo "the major version in CMakeLists.txt (and with it the SONAME) and renew the record."
      exit 1
    fi
    echo "the C interface of $soname is the record's, or adds to it"
    ;;
  renew)
    if [ -f "$record" ] && [ "$soname" = "$recorded" ]; then
      rc=0; compare || rc=$?
      if (( rc & 3 )); then cat "$scratch/report"; echo "abidiff could not compare (exit $rc)"; exit 1; fi
      if (( rc & 12 )); then
        cat "$scratch/report"
        echo "Not renewed: an incompatible change needs a new SONAME (the major version in CMakeLists.txt)."
        exit 1
      fi
    fi
    abidw --no-corpus-path --no-comp-dir-path --no-show-locs --no-elf-needed --type-id-style hash \
      --exported-interfaces-only --drop-private-types "${headers[@]/--headers-dir2/--headers-dir}" \
      --suppressions "$scratch/java.suppr" --out-file "$record" "$lib"
    echo "recorded the C interface of $soname in $record"
    ;;
  *) echo "usage: abi.sh check|renew RECORD LIBRARY HEADER_DIR..."; exit 2 ;;
esac
