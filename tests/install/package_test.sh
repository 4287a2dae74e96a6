#!/usr/bin/env bash
# The installation as an administrator meets it: `cmake --install` puts
# exactly the programs, the desktop entry, the icons
# and the metainfo under the prefix, and they validate; the Debian package declares what it needs,
# can be installed on this Debian release, and its program starts under X
# with its document service (in a network namespace of its own, so the
# default port meets no other test's service) and stops that service again.
# Usage: package_test.sh BUILD_DIR. Exits 77 (skipped) only when no network
# namespace can be made for the start.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
id=vn.dunmarrow.selvaro

cmake --install "$build" --prefix "$work/prefix" >/dev/null
expected=$(sort <<LIST
bin/selvaro
bin/selvaro-docsvc
share/applications/$id.desktop
share/metainfo/$id.metainfo.xml
$(for size in 16 24 32 48 64 128 256 128@2; do echo "share/icons/hicolor/${size%@2}x${size}/apps/$id.png"; done)
LIST
)
actual=$(cd "$work/prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "installed files differ:$(diff <(echo "$expected") <(echo "$actual") || true)"

# Each icon is as large as its folder says (@2: twice the size).
for icon in "$work"/prefix/share/icons/hicolor/*/apps/$id.png; do
  folder=$(basename "$(dirname "$(dirname "$icon")")")
  side=${folder%%x*}
  case "$folder" in *@2) side=$((side * 2)) ;; esac
  [ "$(identify -format '%wx%h' "$icon")" = "${side}x${side}" ] || fail "$folder icon is $(identify -format '%wx%h' "$icon")"
done

desktop=$work/prefix/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$work/prefix/share/metainfo/$id.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate: $(appstreamcli validate --no-net "$work/prefix/share/metainfo/$id.metainfo.xml")"
for tag in name summary p; do
  grep -q "<$tag xml:lang=\"vi\">" "$work/prefix/share/metainfo/$id.metainfo.xml" || fail "the metainfo has no Vietnamese <$tag>"
done
grep -qx 'Exec=selvaro' "$desktop" || fail "the entry does not start selvaro"
grep -qx "Icon=$id" "$desktop" || fail "the entry's icon is not the installed one"
grep -q '^Comment=.*[ạảãáàâầấậẫẩăằắặẵẳđêềếệễểôồốộỗổơờớợỡởưừứựữửọỏõóòíìịỉĩúùụủũýỳỵỷỹ]' "$desktop" ||
  fail "the entry's comment is not Vietnamese"

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/selvaro_*_amd64.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libwebkit2gtk-4.1-0 libgtk-3-0 libmicrohttpd12 libsodium23 libcurl4 libzip4 'fonts-noto-core | fonts-dejavu-core' ca-certificates; do
  [[ ", $depends," == *", $needed"[\ ,\(]* ]] || fail "Depends lacks $needed: $depends"
done
# Description: the summary, then lines that each begin with one space (" ." for an empty one).
control=$(dpkg-deb -f "$deb")
description=$(awk '/^Description:/ { on = 1; print; next } on && /^ / { print; next } { on = 0 }' <<<"$control")
[ "$(head -1 <<<"$description")" = "Description: Quản lý hồ sơ kiểm tra thuế (Selvaro)" ] ||
  fail "the Description does not start with the summary: $description"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "the Description has no long text: $description"
if tail -n +2 <<<"$description" | grep -Ev '^ [^ ;]|^ \.$' >/dev/null; then
  fail "a continuation line of the Description is malformed: $description"
fi
grep -qx ' \.' <<<"$description" || fail "the Description's paragraphs are not parted by \" .\": $description"
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
grep -qx './usr/bin/selvaro' <<<"$contents" || fail "no /usr/bin/selvaro in the package"
grep -qx './usr/bin/selvaro-docsvc' <<<"$contents" || fail "no /usr/bin/selvaro-docsvc in the package"
if grep -E 'selvaro-test|bench|_tests' <<<"$contents"; then fail "the package carries test or benchmark programs"; fi
# Every dependency resolves on this Debian release (a simulation: nothing is installed).
apt-get install -s --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || fail "apt cannot install it: $(cat "$work/apt.log")"
grep -q '^Inst selvaro ' "$work/apt.log" || fail "apt would not install selvaro: $(cat "$work/apt.log")"

dpkg-deb -x "$deb" "$work/root"
if ! unshare -rn true 2>/dev/null; then
  echo "SKIP: no network namespace for starting the packaged program" >&2
  exit 77
fi
unshare -rn bash "$here/start_in_namespace.sh" "$work/root/usr/bin/selvaro" "$work/home" ||
  fail "the packaged program did not start with its document service"
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
