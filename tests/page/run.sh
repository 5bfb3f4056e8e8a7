#!/usr/bin/env bash
# Runs the launcher page tests in headless Chromium.
#
#   bash tests/page/run.sh
#
# On a fresh Debian machine (as root) it installs what it needs from apt
# (chromium, fonts, node and npm when missing), then playwright-core from the
# npm lock file. No browser is downloaded: Debian's chromium is driven as is.
# Screenshots of the main pages land in tests/page/output/.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

need=()
command -v chromium >/dev/null 2>&1 || command -v chromium-browser >/dev/null 2>&1 || need+=(chromium)
command -v node >/dev/null 2>&1 || need+=(nodejs)
command -v npm >/dev/null 2>&1 || need+=(npm)
if ! command -v fc-list >/dev/null 2>&1 || [ -z "$(fc-list 2>/dev/null | head -n 1)" ]; then
  need+=(fonts-dejavu-core)
fi

if [ "${#need[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "page tests: missing ${need[*]}; install them (apt-get install ${need[*]})" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  echo "page tests: installing ${need[*]}"
  if ! apt-get install -y --no-install-recommends "${need[@]}"; then
    apt-get update
    apt-get install -y --no-install-recommends "${need[@]}"
  fi
fi

npm ci --no-audit --no-fund --loglevel=error

shopt -s nullglob
tests=(test/*.test.mjs)
if [ "${#tests[@]}" -eq 0 ]; then
  echo "page tests: no test files found in $here/test" >&2
  exit 1
fi

node --test --test-reporter=spec "${tests[@]}"
echo "page tests: screenshots in $here/output/"
