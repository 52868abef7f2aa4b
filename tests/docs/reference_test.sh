#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The API reference builds from the header without one warning and documents every export;
# an export added without its comment is caught.
# usage: reference_test.sh DOXYFILE HEADER
set -euo pipefail
doxyfile="$1" header="$2"
command -v doxygen >/dev/null || { echo "SKIPPED: doxygen is not installed (apt-get install doxygen)"; exit 77; }
[ -f "$doxyfile" ] || { echo "SKIPPED: the build was configured without doxygen, so it has no $doxyfile"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# doxygen OVERRIDES...: the build's configuration, writing into the scratch directory.
doxygen_with() {
  { cat "$doxyfile"; printf '%s\n' "OUTPUT_DIRECTORY = $scratch/out" "WARN_LOGFILE = $scratch/warnings" "$@"; } |
    doxygen - >"$scratch/log" 2>&1
}

doxygen_with || { cat "$scratch/log" "$scratch/warnings"; fail "doxygen failed"; }
[ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings"; fail "doxygen warned"; }

# Every export has its entry in the reference, on the page of its section (a return type of
# the header's own is a link).
exports=$(sed -n 's/^ZZ_API [^(]*[ *]\([A-Za-z0-9_]*\)(.*/\1/p' "$header")
[ "$(wc -l <<<"$exports")" -gt 50 ] || fail "found only these exports in $header: $exports"
missing=()
for name in $exports; do
  grep -Eq "class=\"memname\">([^<]|<a [^>]*>[^<]*</a>)*[ *]$name </td>" "$scratch"/out/html/group__*.html ||
    missing+=("$name")
done
[ ${#missing[@]} -eq 0 ] || fail "not in the reference: ${missing[*]}"

# A header with one export more and no comment for it: doxygen must refuse it.
sed 's|^#endif /\* ZUZARIZEZ_H \*/$|ZZ_API int SDT_Undocumented(void* handle);\n&|' "$header" >"$scratch/zuzarizez.h"
grep -q SDT_Undocumented "$scratch/zuzarizez.h" || fail "could not add an export to a copy of the header"
: >"$scratch/warnings"
if doxygen_with "INPUT = $scratch/zuzarizez.h"; then fail "doxygen accepted an export without its comment"; fi
grep -q 'SDT_Undocumented.*not documented' "$scratch/warnings" ||
  { cat "$scratch/warnings"; fail "doxygen did not name the undocumented export"; }
echo "$(wc -l <<<"$exports") exports, each documented; an undocumented one is refused"
