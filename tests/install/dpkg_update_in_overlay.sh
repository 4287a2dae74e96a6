#!/usr/bin/env bash
# The update of an installed Debian package, as the update installer does it
# for a package in /usr: `dpkg -i` of the new package. It runs in a mount
# namespace of its own, chrooted into this machine's /usr, /etc and /var seen
# through overlays whose writes land in a tmpfs, so neither the machine's
# files nor its package database change.
# Usage: dpkg_update_in_overlay.sh OLD.deb INSTALLER.run NEW.deb
# Exits 77 (skipped) when it cannot make the namespace and its mounts (not root).
set -euo pipefail
old_deb=$(realpath "$1") installer=$(realpath "$2") new_deb=$(realpath "$3")
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ] || ! unshare -m --propagation private true 2>/dev/null; then
  echo "SKIP: installing a package into an overlay of the system needs root" >&2
  exit 77
fi
if dpkg-query -W -f='${Status}' selvaro 2>/dev/null | grep -q "install ok installed"; then
  echo "SKIP: selvaro is installed on this machine; its package is left alone" >&2
  exit 77
fi
new_version=$(dpkg-deb -f "$new_deb" Version)
new_program=$(dpkg-deb --fsys-tarfile "$new_deb" | tar -xOf - ./usr/bin/selvaro | sha256sum | cut -d' ' -f1)

old_version=$(dpkg-deb -f "$old_deb" Version)
# The tmpfs covers `scratch` inside the namespace only; what the chroot says
# comes out through `outcome`.
scratch=$(mktemp -d) outcome=$(mktemp)
trap 'rm -rf "$scratch" "$outcome"' EXIT
unshare -m --propagation private bash -s "$scratch" "$old_deb" "$installer" "$new_deb" "$outcome" <<'IN_NAMESPACE' ||
set -euo pipefail
scratch=$1 old_deb=$2 installer=$3 new_deb=$4 outcome=$5
root=$scratch/root
mount -t tmpfs tmpfs "$scratch"
mkdir -p "$root"
for folder in usr etc var; do
  mkdir -p "$scratch/$folder.upper" "$scratch/$folder.work" "$root/$folder"
  mount -t overlay overlay -o "lowerdir=/$folder,upperdir=$scratch/$folder.upper,workdir=$scratch/$folder.work" "$root/$folder"
done
for link in bin lib lib64 sbin; do [ -L "/$link" ] && ln -s "$(readlink "/$link")" "$root/$link"; done
mkdir -p "$root/proc" "$root/dev" "$root/tmp" "$root/run"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
cp "$old_deb" "$root/tmp/old.deb"
cp "$installer" "$root/tmp/selvaro-update.run"
cp "$new_deb" "$root/tmp/new.deb"
chroot "$root" /bin/sh -ec '
  dpkg -i /tmp/old.deb >/tmp/dpkg-old.log 2>&1 || { cat /tmp/dpkg-old.log; exit 1; }
  echo "before: $(dpkg-query -W -f="\${Version}" selvaro)"
  /tmp/selvaro-update.run --update --prefix /usr 2>&1
  echo "after: $(dpkg-query -W -f="\${Version} \${Status}" selvaro)"
  echo "program: $(sha256sum /usr/bin/selvaro | cut -d" " -f1)"
' > "$outcome" 2>&1
IN_NAMESPACE
  fail "in the overlay: $(cat "$outcome")"
outcome=$(cat "$outcome")
echo "$outcome"
grep -qx "before: $old_version" <<<"$outcome" || fail "the package was not $old_version before the update"
grep -q "updating the installed Debian package" <<<"$outcome" || fail "the installer did not take the package branch"
grep -qx "after: $new_version install ok installed" <<<"$outcome" || fail "the package is not $new_version after the update"
grep -qx "program: $new_program" <<<"$outcome" || fail "/usr/bin/selvaro is not the new package's"
[ ! -e /usr/bin/selvaro ] || fail "the machine's /usr got a selvaro"
! dpkg-query -W selvaro >/dev/null 2>&1 || fail "the machine's package database got selvaro"
