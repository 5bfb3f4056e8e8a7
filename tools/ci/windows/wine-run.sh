#!/usr/bin/env bash
# Runs a Windows program under Wine with the Windows build's own prefix: the
# crosscompiling emulator of build-windows/ (tests and test discovery);
# PATCHER_WINEPREFIX names the prefix of another build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=${PATCHER_WINEPREFIX:-$(cd "$here/../../.." && pwd)/build-windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
