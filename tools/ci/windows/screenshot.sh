#!/usr/bin/env bash
# Starts Patcher.exe under Wine on $DISPLAY in an install directory of its own,
# waits for its main window, saves a screenshot of the screen and ends it.
#   screenshot.sh Patcher.exe out.png
set -euo pipefail
exe=$1
out=$2
mkdir -p "$(dirname "$out")"
install=$(mktemp -d)
cp "$exe" "$install/Patcher.exe"
# The loader beside it, as in the release folder.
cp "$(dirname "$exe")/WebView2Loader.dll" "$install/"
wine "$install/Patcher.exe" > "$install/stdout.txt" 2>&1 &
patcher=$!
title="KorvaleMMO Patcher v26"
found=
for _ in $(seq 100); do
  if xwininfo -root -tree 2>/dev/null | grep -q "\"$title\""; then found=1; break; fi
  sleep 0.2
done
if [ -z "$found" ]; then
  echo "screenshot: no window \"$title\" appeared" >&2
  kill "$patcher" 2>/dev/null || true
  rm -rf "$install"
  exit 1
fi
sleep 1  # the first paint
import -window root "$out"
xwininfo -root -tree | grep "\"$title\"" | sed 's/^ */window: /'
kill "$patcher" 2>/dev/null || true
wait "$patcher" 2>/dev/null || true
rm -rf "$install"
echo "screenshot: $out"
