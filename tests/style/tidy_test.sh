#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The tidy check: .clang-tidy still reports a known fault (a fixture), and the shipped code
# has no finding at all.
# usage: tidy_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
root="$1" build="$2"
command -v clang-tidy-14 >/dev/null || { echo "SKIPPED: clang-tidy-14 is not installed"; exit 77; }

# A configuration that checks nothing would pass any tree: the fixture's fault must be seen.
fixture="$(dirname "$0")/fixtures/use_after_move.cpp"
out=$(clang-tidy-14 --quiet --config-file="$root/.clang-tidy" "$fixture" -- -std=c++17 2>&1)
grep -q 'bugprone-use-after-move' <<<"$out" ||
  { echo "FAIL: .clang-tidy does not report the use after move in $fixture:"; echo "$out"; exit 1; }

"$root/scripts/tidy" "$build"
