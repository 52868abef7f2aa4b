#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# docs/layout.md names every folder that holds a file of the tree, and no folder that is
# gone. A row `a/<name>/` stands for every folder directly under a/.
# usage: layout_test.sh SOURCE_DIR
set -euo pipefail
root="$1"
table="$root/docs/layout.md"
folders=$(git -C "$root" ls-files 2>/dev/null | sed -n 's|/[^/]*$||p' | sort -u) ||
  { echo "SKIPPED: $root is not a git checkout, so its files are not known"; exit 77; }
[ -n "$folders" ] || { echo "SKIPPED: git lists no files in $root"; exit 77; }
rows=$(sed -n 's/^| `\([^`]*\)\/` |.*/\1/p' "$table")
# A row as a pattern: dots are dots, <name> is any one folder name.
pattern() { sed 's|\.|\\.|g; s|<[^>]*>|[^/]*|g' <<<"$1"; }

status=0
every_row=$(while IFS= read -r row; do pattern "$row"; done <<<"$rows" | paste -sd'|')
while IFS= read -r folder; do
  [ -n "$folder" ] && { echo "FAIL: docs/layout.md has no row for $folder/"; status=1; }
done <<<"$(grep -Evx "$every_row" <<<"$folders")"
while IFS= read -r row; do
  grep -Eqx "$(pattern "$row")" <<<"$folders" || { echo "FAIL: docs/layout.md names $row/, which holds no file"; status=1; }
done <<<"$rows"
[ "$status" = 0 ] && echo "$(wc -l <<<"$folders") folders, each in docs/layout.md"
exit "$status"
