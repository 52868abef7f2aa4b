# SPDX-License-Identifier: Apache-2.0
# Sourced by the packaging tests: a scratch directory removed on exit, and the build tree's
# install manifest (which every install rewrites) put back as it was.
scratch=$(mktemp -d)
manifest="$1/install_manifest.txt"
if [ -e "$manifest" ]; then cp -p "$manifest" "$scratch/manifest.saved"; fi
cleanup_hooks=()
cleanup() {
  local hook
  for hook in "${cleanup_hooks[@]}"; do "$hook" || true; done
  if [ -e "$scratch/manifest.saved" ]; then mv -f "$scratch/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
