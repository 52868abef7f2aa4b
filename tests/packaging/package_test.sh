#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the .deb from the built tree, unpacks it into a scratch root and checks that it holds
# exactly what an installation holds, in Debian's places, and that what it holds works there.
# usage: package_test.sh BUILD_DIR TRIPLET CONFIG VERSION PARTS SOURCE_DIR
# PARTS: what the build has besides the library, among "java python tools serve docs".
# The target's Java and Python run the packaged code: ZZ_JAVA, ZZ_PYTHON3 (java, /usr/bin/python3).
set -euo pipefail
build="$1" triplet="$2" config="${3:-noconfig}" version="$4" parts=" $5 " source="$6"
java="${ZZ_JAVA:-java}" python="${ZZ_PYTHON3:-/usr/bin/python3}"
source "$(dirname "$0")/scratch.sh" "$build"
source "$(dirname "$0")/bridge_check.sh"
has() { [[ "$parts" == *" $1 "* ]]; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb="${debs[0]}"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zuzarizez ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "version '$(field Version)', the project's is $version"
grep -q 'libusb-1.0-0' <<<"$(field Depends)" || fail "Depends lacks libusb: '$(field Depends)'"

root="$scratch/root"
dpkg -x "$deb" "$root"

lib="usr/lib/$triplet"
so="libzuzarizez.so.${version%%.*}"
doc=usr/share/doc/zuzarizez
expected=(
  usr/include/zuzarizez.h
  usr/include/zuzarizez_version.h
  "$lib/cmake/zuzarizez/zuzarizezConfig.cmake"
  "$lib/cmake/zuzarizez/zuzarizezConfigVersion.cmake"
  "$lib/cmake/zuzarizez/zuzarizezTargets-$config.cmake"
  "$lib/cmake/zuzarizez/zuzarizezTargets.cmake"
  "$lib/libzuzarizez.so"
  "$lib/$so"
  "$lib/libzuzarizez.so.$version"
  "$lib/pkgconfig/zuzarizez.pc"
  usr/lib/udev/rules.d/69-zuzarizez.rules
  "$doc/copyright"
  "$doc/changelog.gz"
  "$doc/README.md.gz"
  usr/share/zuzarizez/card.schema.json
)
# The documents of docs/ beside the README, as its links expect.
for page in "$source"/docs/*.md; do
  expected+=("$doc/docs/$(basename "$page").gz")
done
if has tools; then
  # The tool as packaged, and each command (icc's included) as its --help names them.
  # In English whatever the host's language settings, unless the caller names a language.
  sdtcard() { LC_ALL="${LC_ALL_FOR_TOOL:-C}" LANGUAGE="${LANGUAGE_FOR_TOOL:-}" LD_LIBRARY_PATH="$root/$lib" \
    "$root/usr/bin/sdtcard" "$@"; }
  subcommands() { sdtcard "$@" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p'; }
  commands=()
  for command in $(subcommands); do
    commands+=("$command")
    for sub in $(subcommands "$command"); do commands+=("$command $sub"); done
  done
  [ ${#commands[@]} -gt 0 ] || fail "sdtcard --help lists no command"
  expected+=(usr/bin/sdtcard usr/share/man/man1/sdtcard.1.gz usr/share/man/man5/sdtcard-card.5.gz)
  for command in "${commands[@]}"; do expected+=("usr/share/man/man1/sdtcard-${command// /-}.1.gz"); done
  expected+=(usr/share/locale/zh_CN/LC_MESSAGES/sdtcard.mo)
  # The pages in Chinese are made where the build had the zh_CN.UTF-8 locale.
  if locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
    chinese_pages=1
    expected+=(usr/share/man/zh_CN/man1/sdtcard.1.gz)
    for command in "${commands[@]}"; do expected+=("usr/share/man/zh_CN/man1/sdtcard-${command// /-}.1.gz"); done
  fi
  for card in "$source"/tools/emulator/cards/*.card; do expected+=("usr/share/zuzarizez/cards/$(basename "$card")"); done
fi
has serve && expected+=(usr/share/man/man7/sdtcard-http.7.gz usr/libexec/zuzarizez/sdtcard-serve)
has serve && expected+=(usr/lib/systemd/user/zuzarizez-serve.service)
has serve && expected+=(usr/share/zuzarizez/js/zuzarizez.js usr/share/zuzarizez/js/zuzarizez.d.ts
  "$doc/examples/chromium-policy.json")
has java && expected+=(usr/share/java/zorave.jar usr/share/java/zorave-javadoc.jar usr/share/java/zorave.pom
  "$lib/jni/libzuzarizez.so")
if has python; then
  for module in __init__ _library _version card errors events reader; do
    expected+=("usr/lib/python3/dist-packages/zuzarizez/$module.py")
  done
  expected+=(usr/lib/python3/dist-packages/zuzarizez/py.typed)
fi
# The API reference's pages are doxygen's to name: its front page and one page per section.
reference=$doc/html
if has docs; then
  for page in index.html group__handles.html group__card__read.html group__card.html group__watch.html; do
    [ -f "$root/$reference/$page" ] || fail "the API reference lacks $page"
  done
fi
# Exactly these: nothing missing, and nothing extra (the development decoder, test programs).
diff <(printf '%s\n' "${expected[@]}" | sort) \
  <(cd "$root" && find . ! -type d ! -path "./$reference/*" | sed 's|^\./||' | sort) ||
  fail "the package's files differ from the expected list (< missing, > unexpected)"

# The package's architecture is that of the code it carries (a cross build's, not the host's).
elf="$root/$lib/libzuzarizez.so.$version"
case "$(readelf -h "$elf" | sed -n 's/^ *Machine: *//p')" in
  "Advanced Micro Devices X86-64") machine=amd64 ;;
  "Intel 80386") machine=i386 ;;
  AArch64) machine=arm64 ;;
  ARM) if readelf -h "$elf" | grep -q 'hard-float ABI'; then machine=armhf; else machine=armel; fi ;;
  *) machine="unknown ($(readelf -h "$elf" | sed -n 's/^ *Machine: *//p'))" ;;
esac
[ "$(field Architecture)" = "$machine" ] || fail "Architecture: $(field Architecture), the library is $machine"

# The library and its links.
[ -f "$root/$lib/libzuzarizez.so.$version" ] && [ ! -L "$root/$lib/libzuzarizez.so.$version" ] || fail "libzuzarizez.so.$version is not a file"
soname=$(readelf -d "$root/$lib/libzuzarizez.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "$so" ] || fail "SONAME '$soname', the major version's is $so"
links=(libzuzarizez.so "$so")
has java && links+=(jni/libzuzarizez.so)
for link in "${links[@]}"; do
  [ -L "$root/$lib/$link" ] || fail "$link is not a link"
  [ "$(readlink -f "$root/$lib/$link")" = "$(readlink -f "$root/$lib/libzuzarizez.so.$version")" ] ||
    fail "$link does not lead to the library inside the package"
done

# The licence in Debian's machine-readable form, and a changelog with this version's section.
copyright="$root/$doc/copyright"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'License: Apache-2.0' "$copyright" || fail "the copyright file names no Apache-2.0 licence"
grep -q '/usr/share/common-licenses/Apache-2.0' "$copyright" || fail "the copyright file does not point to the licence text"
changes=$(gzip -dc "$root/$doc/changelog.gz") || fail "changelog.gz is not gzip"
grep -qx "## $version" <<<"$changes" || fail "the changelog has no section for $version"
# The README and the documents beside it, as they are in the sources.
gzip -dc "$root/$doc/README.md.gz" | cmp -s - "$source/README.md" || fail "README.md.gz is not the README"
for page in "$source"/docs/*.md; do
  gzip -dc "$root/$doc/docs/$(basename "$page").gz" | cmp -s - "$page" || fail "docs/$(basename "$page") differs"
done

# pkg-config finds the header and the library where the package put them.
export PKG_CONFIG_PATH="$root/$lib/pkgconfig"
[ "$(pkg-config --modversion zuzarizez)" = "$version" ] || fail "pkg-config version"
[ "$(realpath "$(pkg-config --variable=includedir zuzarizez)")" = "$root/usr/include" ] || fail "pkg-config includedir"
[ "$(realpath "$(pkg-config --variable=libdir zuzarizez)")" = "$root/$lib" ] || fail "pkg-config libdir"
grep -qx 'Requires.private: libusb-1.0' "$root/$lib/pkgconfig/zuzarizez.pc" || fail "zuzarizez.pc lacks Requires.private: libusb-1.0"
grep -qx "#define ZZ_VERSION_STRING \"$version\"" "$root/usr/include/zuzarizez_version.h" ||
  fail "the installed header does not carry version $version"

if has java; then
  # The JNI link is found without flags only because the JVM searches that directory by default.
  settings=$("$java" -XX:-UsePerfData -XshowSettings:properties -version 2>&1)
  grep -q "/usr/lib/$triplet/jni" <<<"$settings" ||
    fail "the JVM's default java.library.path lacks /usr/lib/$triplet/jni"
  # The jar's manifest names its version and licence, whose text it carries.
  jar="$root/usr/share/java/zorave.jar"
  jar_manifest=$(unzip -p "$jar" META-INF/MANIFEST.MF | tr -d '\r')
  grep -qx "Implementation-Version: $version" <<<"$jar_manifest" || fail "zorave.jar's manifest lacks version $version"
  grep -qx 'Bundle-License: Apache-2.0' <<<"$jar_manifest" || fail "zorave.jar's manifest names no licence"
  unzip -p "$jar" META-INF/LICENSE | grep -q 'Apache License' || fail "zorave.jar lacks META-INF/LICENSE"
  grep -qx 'Automatic-Module-Name: com.veyra.zorave' <<<"$jar_manifest" || fail "zorave.jar's manifest names no module"
  # The Javadoc jar documents both packages; the pom names the jar's coordinates and version.
  for page in com/veyra/zorave/IdCardReader.html com/veyra/zorave/package-summary.html com/veyra/Zorave.html; do
    unzip -l "$root/usr/share/java/zorave-javadoc.jar" "$page" >/dev/null || fail "zorave-javadoc.jar lacks $page"
  done
  pom="$root/usr/share/java/zorave.pom"
  for element in "<groupId>com.veyra</groupId>" "<artifactId>zorave</artifactId>" "<version>$version</version>"; do
    grep -qF "$element" "$pom" || fail "zorave.pom lacks $element"
  done
fi

# The Python package finds the packaged library by its installed name and binds every export
# it uses. Not in a sanitizer build: the interpreter would need the sanitizer runtime first.
if has python && ! readelf -d "$root/$lib/libzuzarizez.so.$version" | grep -Eq 'NEEDED.*lib[at]san'; then
  found=$(LD_LIBRARY_PATH="$root/$lib" PYTHONPATH="$root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 \
    "$python" -c 'import zuzarizez; print(zuzarizez.__version__)') || fail "the packaged Python module does not load"
  [ "$found" = "$version" ] || fail "the packaged Python module is version '$found'"
fi

# Installed by dpkg itself into a scratch root, the package leaves nothing behind when it is
# removed, not even what importing the Python module as root writes into its directory.
# (dpkg --root runs the maintainer scripts outside the root, with DPKG_ROOT set; the
# packages the .deb depends on are not in that root's database.)
if [ "$(id -u)" -eq 0 ]; then
  installed="$scratch/installed"
  mkdir -p "$installed/var/lib/dpkg/info" "$installed/var/lib/dpkg/updates"
  touch "$installed/var/lib/dpkg/status" "$installed/var/lib/dpkg/available"
  # --force-architecture: a cross build's package is of the target, this dpkg of the host.
  dpkg_scratch() { dpkg --root="$installed" --force-script-chrootless --force-depends --force-architecture "$@" >>"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log"; fail "dpkg $*"; }; }
  dpkg_scratch -i "$deb"
  if ! readelf -d "$root/$lib/libzuzarizez.so.$version" | grep -Eq 'NEEDED.*lib[at]san'; then
    # As a plain root session would, writing compiled files wherever they are missing.
    env -u PYTHONDONTWRITEBYTECODE -u PYTHONPYCACHEPREFIX LD_LIBRARY_PATH="$installed/$lib" \
      PYTHONPATH="$installed/usr/lib/python3/dist-packages" "$python" -c 'import zuzarizez' ||
      fail "the installed Python module does not load"
  fi
  dpkg_scratch -r zuzarizez
  dpkg_scratch -P zuzarizez
  left=$(cd "$installed" && find . -mindepth 1 -path ./var/lib/dpkg -prune -o -print | grep -vx -e ./var -e ./var/lib || true)
  [ -z "$left" ] || fail "removing the package left: $left"
  grep -q 'directory not empty' "$scratch/dpkg.log" && fail "dpkg: $(grep 'directory not empty' "$scratch/dpkg.log")"
else
  echo "not root: the installation and removal by dpkg are not tried"
fi

if has tools; then
  # The tool runs with the packaged library, and says both versions.
  help=$(sdtcard --help 2>&1) && rc=0 || rc=$?
  [ "$rc" -ne 127 ] && grep -qi 'usage' <<<"$help" || fail "sdtcard --help (exit $rc): $help"
  shown_version=$(sdtcard --version 2>&1) || true
  [ "$shown_version" = "sdtcard $version"$'\n'"libzuzarizez $version" ] || fail "sdtcard --version: '$shown_version'"
  # The packaged tool finds its catalog under its own prefix, wherever the package is unpacked.
  chinese=$(LC_ALL_FOR_TOOL=C.UTF-8 LANGUAGE_FOR_TOOL=zh_CN sdtcard read --help) || fail "sdtcard read --help in Chinese failed"
  grep -q '^用法: sdtcard read' <<<"$chinese" || fail "the packaged sdtcard speaks no Chinese under LANGUAGE=zh_CN"
  if [ -n "${chinese_pages:-}" ]; then
    page=$(gzip -dc "$root/usr/share/man/zh_CN/man1/sdtcard-read.1.gz") || fail "the Chinese sdtcard-read.1.gz is not gzip"
    grep -q '^\.SH 名称' <<<"$page" && grep -qF -- '\-\-port' <<<"$page" && grep -q '读卡器的串口' <<<"$page" ||
      fail "the Chinese sdtcard-read.1 is not the Chinese --help"
  fi

  # Each manual page of the tool and its commands is made from its --help: every option is
  # in it; the tool's carries our own sections too.
  man1="$root/usr/share/man/man1"
  page=$(gzip -dc "$man1/sdtcard.1.gz") || fail "sdtcard.1.gz is not gzip"
  grep -q '^\.SH "ACCESS TO THE READER"' <<<"$page" || fail "manual page lacks the access section"
  for command in "" "${commands[@]}"; do
    name="sdtcard${command:+-${command// /-}}"
    page=$(gzip -dc "$man1/$name.1.gz") || fail "$name.1.gz is not gzip"
    title=${name^^}
    grep -q "^\.TH $title \"1\"" <<<"$page" || fail "$name.1 lacks its .TH header"
    shown=$(groff -k -rHY=0 -man -Tascii -P-cbou <<<"$page" 2>/dev/null)
    # shellcheck disable=SC2086 # the command's words
    options=$(sdtcard $command --help | grep -Eo -- '--[a-z][a-z-]*' | sort -u)
    [ -n "$options" ] || fail "sdtcard $command --help names no option"
  for option in $options; do
      grep -qe "$option" <<<"$shown" || fail "$name.1 lacks $option of sdtcard $command --help"
    done
  done
  # The pages written by hand: valid for groff, and naming what they document.
  check_page() {
    local page="$root/usr/share/man/$1" words warnings
    warnings=$(gzip -dc "$page" | groff -k -t -man -Tutf8 -ww -z 2>&1) || fail "$1 does not format"
    [ -z "$warnings" ] || fail "$1: $warnings"
    words=$(gzip -dc "$page" | groff -k -t -rHY=0 -man -Tutf8 -P-cbou 2>/dev/null)
    shift
    for word in "$@"; do grep -qF -- "$word" <<<"$words" || fail "$page does not mention $word"; done
  }
  keys=$(cat "$source"/tools/emulator/cards/*.card | sed -n 's/^\([a-z_]*\) *=.*/\1/p' | sort -u)
  # shellcheck disable=SC2086 # one word each
  check_page man5/sdtcard-card.5.gz /usr/share/zuzarizez/cards $keys
  if has serve; then
    check_page man7/sdtcard-http.7.gz /v1/status /v1/card /v1/events /v1/voice/ schemaVersion card-removed \
      reader-lost reader-back serve.conf
  fi

  # Each installed sample card serves as the card of the packaged tool's virtual reader.
  emulator_pid=""
  stop_emulator() { [ -z "$emulator_pid" ] || { kill "$emulator_pid" 2>/dev/null; wait "$emulator_pid" 2>/dev/null; }; }
  cleanup_hooks+=(stop_emulator)
  for card in "$root"/usr/share/zuzarizez/cards/*.card; do
    coproc emulate { LD_LIBRARY_PATH="$root/$lib" exec "$root/usr/bin/sdtcard" emulate --card "$card" 2>/dev/null; }
    emulator_pid=$emulate_PID
    read -r -t 10 port <&"${emulate[0]}" || fail "sdtcard emulate --card $card printed no port"
    got=$(sdtcard read --port "$port" --json) || fail "sdtcard read of $(basename "$card")"
    layout=$(sed -n 's/^layout *= *//p' "$card")
    grep -q "\"cardType\": \"$layout\"" <<<"$got" || fail "$(basename "$card") read as: $got"
    if has serve && [ "$(basename "$card")" = resident.card ]; then
      expect_installed_bridge "$root/usr/bin/sdtcard" "$root/usr/libexec/zuzarizez/sdtcard-serve" "$port" \
        LD_LIBRARY_PATH="$root/$lib"
    fi
    stop_emulator || true
    emulator_pid=""
  done
  # Only the bridge loads the HTTP library: the tool's other commands start without it.
  if readelf -d "$root/usr/bin/sdtcard" | grep -E 'NEEDED.*(microhttpd|gnutls)'; then
    fail "sdtcard links the HTTP library"
  fi
fi

# udev: the reader and the voice unit, to the seat's user, lower-case hex as udev compares it.
rules="$root/usr/lib/udev/rules.d/69-zuzarizez.rules"
for id in 0400:c35a 0416:5400; do
  grep -Eq "^SUBSYSTEM==\"usb\", .*ATTR\{idVendor\}==\"${id%:*}\", ATTR\{idProduct\}==\"${id#*:}\", TAG\+=\"uaccess\"$" "$rules" ||
    fail "no uaccess rule for $id"
done
grep -v '^#' "$rules" >"$scratch/rules.active" || true
if grep -Eq '"[0-9a-fA-F]*[A-F][0-9a-fA-F]*"' "$scratch/rules.active"; then fail "upper-case hex in the udev rules"; fi
if has serve; then
  # The user unit starts the service the package installs.
  unit="$root/usr/lib/systemd/user/zuzarizez-serve.service"
  grep -qx 'ExecStart=sdtcard serve' "$unit" || fail "the user unit does not start sdtcard serve"
  grep -qx 'WantedBy=default.target' "$unit" || fail "the user unit cannot be enabled"
fi
echo "package $(basename "$deb"): contents as expected"
