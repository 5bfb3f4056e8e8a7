#!/usr/bin/env bash
# The launcher's update from start to end, on this machine:
#   builds patcher-cli, makes a sample release (a few hundred files of varied
#   sizes and a stand-in Korvale.exe), publishes it, serves it on 127.0.0.1,
#   points a demo install directory's patcher.ini at it and runs
#   `patcher-cli --dir <demo install> update`.
#
#   bash tools/demo.sh            fresh install into build/demo/install
#   bash tools/demo.sh --keep     keep the install: a second run says "A jour."
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) the desktop launcher runs in the
# demo install instead: its window shows the update, JOUER starts the demo client.
# DEMO_UI=cli or DEMO_UI=desktop forces one or the other.
# BUILD_DIR (default build) and DEMO_DIR (default $BUILD_DIR/demo) move things.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
demo_dir="${DEMO_DIR:-$build_dir/demo}"
keep=0
for arg in "$@"; do
  case "$arg" in
    --keep) keep=1 ;;
    *) echo "usage: bash tools/demo.sh [--keep]" >&2; exit 2 ;;
  esac
done

ui="${DEMO_UI:-auto}"
if [ "$ui" = auto ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then ui=desktop; else ui=cli; fi
fi

echo "== packages"
bash "$root/tools/ci/install-deps.sh"

echo "== build"
cmake -S "$root" -B "$build_dir" -G Ninja >/dev/null
targets=(patcher-cli)
[ "$ui" = desktop ] && targets+=(Patcher)
cmake --build "$build_dir" --target "${targets[@]}"

echo "== sample release"
release="$demo_dir/release"
published="$demo_dir/published"
install="$demo_dir/install"
rm -rf "$release"
python3 - "$release" <<'PY'
import os, random, sys
release = sys.argv[1]
rng = random.Random(26)
# Mostly small files, some medium, a few large: the spread of a game's data.
sizes = ([rng.randint(200, 64 << 10) for _ in range(260)] +
         [rng.randint(64 << 10, 2 << 20) for _ in range(50)] +
         [rng.randint(4 << 20, 12 << 20) for _ in range(4)])
folders = ["Data", "Data/Textures", "Data/Sounds", "Data/Maps", "Shaders", "Locale/fr"]
for index, size in enumerate(sizes):
    folder = folders[index % len(folders)]
    path = os.path.join(release, folder, "file%03d.res" % index)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as stream:
        stream.write(rng.randbytes(size))
client = os.path.join(release, "Korvale.exe")
with open(client, "w") as stream:
    # Started by JOUER with no terminal: its line goes to a file beside it too.
    stream.write('#!/bin/sh\necho "Korvale Online (demo client) started with: $*" | '
                 'tee -a "$(dirname "$0")/demo-client.log"\n')
os.chmod(client, 0o755)
print("%d files, %d bytes" % (len(sizes) + 1, sum(sizes) + os.path.getsize(client)))
PY

echo "== publish"
rm -rf "$published"
python3 "$root/tools/publish_release.py" "$release" "$published" --version 1

echo "== serve"
port_file="$demo_dir/server.port"
rm -f "$port_file"
python3 "$root/tools/demo_server.py" "$published" --port 0 --port-file "$port_file" --quiet &
server_pid=$!
stop_server() { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
trap stop_server EXIT
for _ in $(seq 1 100); do
  [ -s "$port_file" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "demo server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$port_file" ] || { echo "demo server did not start" >&2; exit 1; }
port="$(cat "$port_file")"

echo "== update into $install"
[ "$keep" -eq 1 ] || rm -rf "$install"
mkdir -p "$install"
printf 'BaseUrl=http://127.0.0.1:%s\r\nConnections=4\r\n' "$port" > "$install/patcher.ini"
status=0
if [ "$ui" = desktop ]; then
  # The launcher works in its own folder: the program, its web extension, patcher.ini.
  cp "$build_dir/bin/Patcher" "$install/Patcher"
  rm -rf "$install/webextension"
  cp -r "$build_dir/bin/webextension" "$install/webextension"
  echo "   the launcher window shows the update; JOUER starts the demo client"
  echo "   (the server runs until the launcher is closed)"
  rm -f "$install/demo-client.log"
  (cd "$install" && ./Patcher) || status=$?
  # JOUER ends the launcher as it starts the client: give the client a moment.
  for _ in $(seq 1 30); do [ -s "$install/demo-client.log" ] && break; sleep 0.1; done
  if [ -s "$install/demo-client.log" ]; then
    echo "== the demo client wrote in $install/demo-client.log:"
    cat "$install/demo-client.log"
  else
    echo "== the launcher was closed without playing (JOUER writes the demo client's line in $install/demo-client.log)"
  fi
  exit "$status"
fi
"$build_dir/bin/patcher-cli" --dir "$install" update || status=$?
if [ "$status" -eq 0 ]; then
  echo "== done: $install is up to date and ready to play"
else
  echo "== update ended without allowing play (exit $status)"
fi
exit "$status"
