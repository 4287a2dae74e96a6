#!/bin/sh
# Selvaro update installer (@SELVARO_VERSION@): this script with the new build
# appended as a gzip'd tar. Run it by hand, or let the application's updater
# start it after verifying its signature:
#   selvaro-update.run [--prefix DIR] [--update] [--restart] [--args ARG...]
# It installs over the current installation: the Debian package, when the
# package is installed and the prefix is its /usr, else the files under the
# prefix (default @SELVARO_INSTALL_PREFIX@). With --restart it then starts the
# new version with the arguments after --args. Started by the updater, its
# output and the new version's go to ~/.local/state/vn.dunmarrow.selvaro/update.log.
set -eu

version='@SELVARO_VERSION@'
prefix='@SELVARO_INSTALL_PREFIX@'
restart=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) [ $# -ge 2 ] || { echo "selvaro-update: --prefix needs a folder" >&2; exit 2; }
              prefix=$2; shift 2 ;;
    --update) shift ;;
    --restart) restart=1; shift ;;
    --args) shift; break ;;
    --help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "selvaro-update: unknown option $1" >&2; exit 2 ;;
  esac
done
started_by=$PPID

say() { echo "$(date -u +%Y-%m-%dT%H:%M:%SZ) selvaro-update $version: $*" >&2; }
say "installing into $prefix (started by process $started_by, restart: $restart)"

# The application that started us ends itself at once; installing and
# restarting wait for it, so that it has stopped its document service and
# released what the new version takes over.
wait_for_application() {
  [ "$started_by" -gt 1 ] || return 0
  case "$(readlink "/proc/$started_by/exe" 2>/dev/null || true)" in
    */selvaro|*/selvaro\ \(deleted\)) ;;
    *) return 0 ;;
  esac
  n=0
  while kill -0 "$started_by" 2>/dev/null && [ $n -lt 300 ]; do sleep 0.1; n=$((n + 1)); done
  if kill -0 "$started_by" 2>/dev/null; then
    say "the application (process $started_by) has not ended after 30 s; installing anyway"
  fi
}

# Not "selvaro-update-*": the updater clears its own folders of that name,
# and this one must outlive the next update's start.
work=$(mktemp -d "${TMPDIR:-/tmp}/selvaro-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
payload_line=$(awk '/^__SELVARO_PAYLOAD__$/ { print NR + 1; exit }' "$0")
tail -n "+$payload_line" "$0" | tar -xzf - -C "$work"

install_files() {
  if [ ! -x "$prefix/bin/selvaro" ]; then
    say "no Selvaro installation in $prefix (run with --prefix DIR)"; return 1
  fi
  (cd "$work/root" && find . -type f -o -type l) | while IFS= read -r file; do
    target="$prefix/${file#./}"
    mkdir -p "$(dirname "$target")"
    # Each file is replaced by a rename: a running program keeps its old copy.
    cp -P "$work/root/$file" "$target.update-$$"
    mv -f "$target.update-$$" "$target"
  done
  if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
    gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" || true
  fi
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$prefix/share/applications" 2>/dev/null || true
  fi
}

install_package() {
  if [ "$(id -u)" -eq 0 ]; then
    dpkg -i "$work/selvaro.deb"
  else
    pkexec dpkg -i "$work/selvaro.deb"
  fi
}

wait_for_application
status=0
if [ "$prefix" = /usr ] && [ -f "$work/selvaro.deb" ] &&
   dpkg-query -W -f='${Status}' selvaro 2>/dev/null | grep -q "install ok installed"; then
  say "updating the installed Debian package"
  install_package || status=$?
else
  install_files || status=$?
fi
if [ "$status" -ne 0 ]; then
  say "installing $version failed (status $status)"
else
  say "installed $version in $prefix"
fi

# After a failure the installed version comes back, so the user keeps working.
if [ "$restart" -eq 1 ] && [ -x "$prefix/bin/selvaro" ]; then
  # Its output goes where ours does: the update log.
  setsid "$prefix/bin/selvaro" "$@" </dev/null &
  app=$!
  say "started $prefix/bin/selvaro (process $app)"
  # A start that fails at once is told here; one that runs is left alone.
  n=0
  while [ $n -lt 50 ] && [ "$(cut -d' ' -f3 "/proc/$app/stat" 2>/dev/null || echo Z)" != Z ]; do
    sleep 0.1; n=$((n + 1))
  done
  if [ $n -lt 50 ]; then
    app_status=0
    wait "$app" || app_status=$?
    say "the application ended at once (status $app_status)"
    [ "$status" -ne 0 ] || status=1
  fi
fi
exit "$status"
__SELVARO_PAYLOAD__
