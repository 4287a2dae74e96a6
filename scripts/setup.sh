#!/usr/bin/env bash
# Installs everything the build, the application and the tests need.
# Idempotent: apt and npm skip what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

APT_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libbrotli-dev libsodium-dev libcurl4-openssl-dev nlohmann-json3-dev libsimdjson-dev
  libmicrohttpd-dev libsqlite3-dev libgsf-1-dev libzip-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  chromium
  xvfb xauth xdotool dbus-x11 at-spi2-core
  python3 python3-xlrd libreoffice-writer-nogui libreoffice-calc-nogui
  wrk hyperfine openssl minisign unzip zip imagemagick poppler-utils
  desktop-file-utils appstream
  fonts-dejavu-core fonts-liberation fonts-liberation2 fonts-noto-color-emoji
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node.js: the machine's own when present, else Debian's.
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi

# npm packages from the lockfile; never downloads a browser.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --no-update-notifier --loglevel=error
fi
