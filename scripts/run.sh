#!/usr/bin/env bash
# Sets everything up, starts the local document service and runs Selvaro.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
./build/docsvc/selvaro-docsvc &
DOCSVC=$!
trap 'kill "$DOCSVC" 2>/dev/null || true' EXIT
./build/src/selvaro
