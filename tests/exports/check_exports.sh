#!/usr/bin/env bash
# The shared library exports its C functions and JNI natives only, under SONAME .so.1.
set -euo pipefail
lib="$1"
allowed='^(SDT_[A-Za-z0-9_]+|VYMF_[A-Za-z0-9_]+|XUSBDevAPI_[A-Za-z0-9_]+|ISSupportHIDVoice|VYIDVoice|Java_com_veyra_[A-Za-z0-9_]+|JNI_OnLoad|JNI_OnUnload)$'

soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" != "libzuzarizez.so.1" ]; then
  echo "SONAME is '$soname', expected libzuzarizez.so.1"; exit 1
fi

# Functions and objects the library defines itself (not the toolchain's section markers).
symbols=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | sort -u)
[ -n "$symbols" ] || { echo "no exported symbols at all"; exit 1; }
bad=$(grep -Ev "$allowed" <<<"$symbols" | grep -Ev '^(_init|_fini|_edata|_end|__bss_start)$' || true)
if [ -n "$bad" ]; then
  echo "symbols exported that are not part of the C or Java interface:"; echo "$bad"; exit 1
fi
for required in SDT_OpenDevice2 SDT_CloseDevice SDT_SetLogLevel SDT_ConfigLog; do
  grep -qx "$required" <<<"$symbols" || { echo "missing export $required"; exit 1; }
done
echo "$(wc -l <<<"$symbols") exported symbols, all in the public interface"
