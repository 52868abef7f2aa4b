#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The message catalogs are complete and compile cleanly:
#   check_catalogs.sh ROOT XGETTEXT-OPTION...   the messages of the sources now (xgettext) are
#       those of ROOT/po's template, and every catalog of ROOT/po/LINGUAS translates each of them
#   check_catalogs.sh --one POT PO              PO translates every message of POT
# A catalog translates a message when its entry is there, translated and not fuzzy; it compiles
# cleanly when msgfmt --check says nothing at all, not even a warning.
set -euo pipefail

# One catalog against one template; says why when it fails.
check_one() {
  local pot="$1" po="$2" warnings
  if ! msgcmp "$po" "$pot" >/dev/null 2>"$tmp/msgcmp"; then
    echo "$po does not translate every message of $(basename "$pot") (missing, untranslated or fuzzy):" >&2
    cat "$tmp/msgcmp" >&2
    return 1
  fi
  if ! warnings=$(msgfmt --check --output-file=/dev/null "$po" 2>&1) || [ -n "$warnings" ]; then
    echo "$po does not compile cleanly:" >&2
    echo "$warnings" >&2
    return 1
  fi
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ "${1:-}" = "--one" ]; then
  check_one "$2" "$3"
  exit
fi

root="$1"
shift
cd "$root"
# The same sources as the template's (po/CMakeLists.txt), in the same order.
mapfile -t sources < <(ls tools/messages/*.cpp tools/sdtcard/*.cpp tools/serve/*.cpp | LC_ALL=C sort)
xgettext "$@" --no-wrap --sort-by-file -o "$tmp/now.pot" "${sources[@]}"
template=$(ls po/*.pot)
# Both ways: a message added to the sources, or one gone from them, means `ninja pot` is due.
if ! msgcmp --use-untranslated "$template" "$tmp/now.pot" >/dev/null 2>"$tmp/msgcmp" ||
  ! msgcmp --use-untranslated "$tmp/now.pot" "$template" >/dev/null 2>>"$tmp/msgcmp"; then
  echo "$template does not hold the messages of the sources (ninja pot takes them again):" >&2
  cat "$tmp/msgcmp" >&2
  exit 1
fi
failed=0
while read -r language; do
  case "$language" in "" | "#"*) continue ;; esac
  check_one "$tmp/now.pot" "po/$language.po" || failed=1
done <po/LINGUAS
exit "$failed"
