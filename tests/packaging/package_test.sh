#!/usr/bin/env bash
# Builds the .deb from the built tree, unpacks it into a scratch root and checks that it holds
# exactly what an installation holds, in Debian's places, and that what it holds works there.
# usage: package_test.sh BUILD_DIR HAVE_JAR TRIPLET CONFIG HAVE_DOCS
set -euo pipefail
build="$1" have_jar="$2" triplet="$3" config="${4:-noconfig}" have_docs="${5:-0}"
source "$(dirname "$0")/scratch.sh" "$build"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb="${debs[0]}"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zuzarizez ] || fail "package name '$(field Package)'"
[ "$(field Version)" = 1.0.0 ] || fail "version '$(field Version)'"
grep -q 'libusb-1.0-0' <<<"$(field Depends)" || fail "Depends lacks libusb: '$(field Depends)'"

root="$scratch/root"
dpkg -x "$deb" "$root"

lib="usr/lib/$triplet"
expected=(
  usr/bin/sdtcard
  usr/include/zuzarizez.h
  "$lib/cmake/zuzarizez/zuzarizezConfig.cmake"
  "$lib/cmake/zuzarizez/zuzarizezConfigVersion.cmake"
  "$lib/cmake/zuzarizez/zuzarizezTargets-$config.cmake"
  "$lib/cmake/zuzarizez/zuzarizezTargets.cmake"
  "$lib/jni/libzuzarizez.so"
  "$lib/libzuzarizez.so"
  "$lib/libzuzarizez.so.1"
  "$lib/libzuzarizez.so.1.0.0"
  "$lib/pkgconfig/zuzarizez.pc"
  usr/lib/systemd/user/zuzarizez-serve.service
  usr/lib/udev/rules.d/69-zuzarizez.rules
  usr/lib/python3/dist-packages/zuzarizez/__init__.py
  usr/lib/python3/dist-packages/zuzarizez/_code_tables.py
  usr/lib/python3/dist-packages/zuzarizez/_library.py
  usr/lib/python3/dist-packages/zuzarizez/card.py
  usr/lib/python3/dist-packages/zuzarizez/card_json.py
  usr/lib/python3/dist-packages/zuzarizez/errors.py
  usr/lib/python3/dist-packages/zuzarizez/reader.py
  usr/share/man/man1/sdtcard.1.gz
)
[ "$have_jar" = 1 ] && expected+=(usr/share/java/zorave.jar)
# The API reference's pages are doxygen's to name: its front page and one page per section.
reference=usr/share/doc/zuzarizez/html
if [ "$have_docs" = 1 ]; then
  for page in index.html group__handles.html group__card__read.html group__card__text.html; do
    [ -f "$root/$reference/$page" ] || fail "the API reference lacks $page"
  done
fi
# Exactly these: nothing missing, and nothing extra (the development decoder, test programs).
diff <(printf '%s\n' "${expected[@]}" | sort) \
  <(cd "$root" && find . ! -type d ! -path "./$reference/*" | sed 's|^\./||' | sort) ||
  fail "the package's files differ from the expected list (< missing, > unexpected)"

# The library and its links.
[ -f "$root/$lib/libzuzarizez.so.1.0.0" ] && [ ! -L "$root/$lib/libzuzarizez.so.1.0.0" ] || fail "libzuzarizez.so.1.0.0 is not a file"
soname=$(readelf -d "$root/$lib/libzuzarizez.so.1.0.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libzuzarizez.so.1 ] || fail "SONAME '$soname'"
for link in libzuzarizez.so libzuzarizez.so.1 jni/libzuzarizez.so; do
  [ -L "$root/$lib/$link" ] || fail "$link is not a link"
  [ "$(readlink -f "$root/$lib/$link")" = "$(readlink -f "$root/$lib/libzuzarizez.so.1.0.0")" ] ||
    fail "$link does not lead to the library inside the package"
done

# The JNI link is found without flags only because the JVM searches that directory by default.
settings=$(java -XX:-UsePerfData -XshowSettings:properties -version 2>&1)
grep -q "/usr/lib/$triplet/jni" <<<"$settings" ||
  fail "the JVM's default java.library.path lacks /usr/lib/$triplet/jni"

# pkg-config finds the header and the library where the package put them.
export PKG_CONFIG_PATH="$root/$lib/pkgconfig"
[ "$(pkg-config --modversion zuzarizez)" = 1.0.0 ] || fail "pkg-config version"
[ "$(realpath "$(pkg-config --variable=includedir zuzarizez)")" = "$root/usr/include" ] || fail "pkg-config includedir"
[ "$(realpath "$(pkg-config --variable=libdir zuzarizez)")" = "$root/$lib" ] || fail "pkg-config libdir"
grep -qx 'Requires.private: libusb-1.0' "$root/$lib/pkgconfig/zuzarizez.pc" || fail "zuzarizez.pc lacks Requires.private: libusb-1.0"

# The tool runs with the packaged library.
help=$(LD_LIBRARY_PATH="$root/$lib" "$root/usr/bin/sdtcard" --help 2>&1) && rc=0 || rc=$?
[ "$rc" -ne 127 ] && grep -qi 'usage' <<<"$help" || fail "sdtcard --help (exit $rc): $help"

# The Python package finds the packaged library by its installed name and binds every export
# it uses. Not in a sanitizer build: the interpreter would need the sanitizer runtime first.
if ! readelf -d "$root/$lib/libzuzarizez.so.1.0.0" | grep -Eq 'NEEDED.*lib[at]san'; then
  LD_LIBRARY_PATH="$root/$lib" PYTHONPATH="$root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -c 'import zuzarizez' || fail "the packaged Python module does not load"
fi

# The manual page is the one made from --help, with our own sections.
page=$(gzip -dc "$root/usr/share/man/man1/sdtcard.1.gz") || fail "sdtcard.1.gz is not gzip"
grep -q '^\.TH SDTCARD "1"' <<<"$page" || fail "manual page lacks its .TH header"
grep -q '^\.SH "ACCESS TO THE READER"' <<<"$page" || fail "manual page lacks the access section"
shown=$(groff -man -Tascii -P-cbou <<<"$page" 2>/dev/null)
options=$(grep -Eo -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
[ -n "$options" ] || fail "sdtcard --help names no option"
for option in $options; do
  grep -qe "$option" <<<"$shown" || fail "manual page lacks $option of sdtcard --help"
done

# udev: the reader and the voice unit, to the seat's user, lower-case hex as udev compares it.
rules="$root/usr/lib/udev/rules.d/69-zuzarizez.rules"
for id in 0400:c35a 0416:5400; do
  grep -Eq "^SUBSYSTEM==\"usb\", .*ATTR\{idVendor\}==\"${id%:*}\", ATTR\{idProduct\}==\"${id#*:}\", TAG\+=\"uaccess\"$" "$rules" ||
    fail "no uaccess rule for $id"
done
grep -v '^#' "$rules" >"$scratch/rules.active" || true
if grep -Eq '"[0-9a-fA-F]*[A-F][0-9a-fA-F]*"' "$scratch/rules.active"; then fail "upper-case hex in the udev rules"; fi
# The user unit starts the service the package installs.
unit="$root/usr/lib/systemd/user/zuzarizez-serve.service"
grep -qx 'ExecStart=sdtcard serve' "$unit" || fail "the user unit does not start sdtcard serve"
grep -qx 'WantedBy=default.target' "$unit" || fail "the user unit cannot be enabled"
echo "package $(basename "$deb"): contents as expected"
