#!/usr/bin/env bash
# Update engine benchmarks, each measured against a peer in the same run:
#  (a) fresh install of a generated release from a local nginx, 4 connections,
#      beside curl --parallel --parallel-max 4 and aria2c -j4 on the same files;
#  (b) rescan of an up-to-date install (every file vouched for by the record)
#      beside `find | xargs stat` over the same files;
#  (c) peak RSS of (a).
# Environment: BUILD_DIR (default build), UPDATE_BENCH_FILES (5000),
# UPDATE_BENCH_BYTES (1073741824), UPDATE_BENCH_RESCAN_FILES (100000),
# UPDATE_BENCH_RUNS (3, the best run of each tool counts).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../build}
files=${UPDATE_BENCH_FILES:-5000}
bytes=${UPDATE_BENCH_BYTES:-1073741824}
rescan_files=${UPDATE_BENCH_RESCAN_FILES:-100000}
runs=${UPDATE_BENCH_RUNS:-3}
connections=4
driver=$build/bin/bench_update_run
nginx_bin=${NGINX:-/usr/sbin/nginx}

for tool in "$driver" "$nginx_bin"; do
  [ -x "$tool" ] || { echo "update_bench: missing $tool" >&2; exit 2; }
done
for tool in curl aria2c python3; do
  command -v "$tool" >/dev/null || { echo "update_bench: missing $tool" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/update_bench.XXXXXX")
chmod 755 "$work"  # nginx workers may run as another user
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
now() { date +%s.%N; }
best() { sort -g | head -1; }

publisher=$here/../tools/publish_release.py
echo "update_bench: generating and publishing a release of $files files, $bytes bytes"
"$driver" generate "$work/release" "$files" "$bytes"
python3 "$publisher" "$work/release" "$work/site" --version 2 --link >/dev/null
echo "update_bench: generating an up-to-date install of $rescan_files files"
"$driver" generate "$work/rescan-install" "$rescan_files" "$((rescan_files * 100))"
python3 "$publisher" "$work/rescan-install" "$work/rescan-site" --version 2 --link >/dev/null
# As a complete update leaves it: the record is a copy of the manifest.
cp "$work/rescan-site/patch/version.json" "$work/rescan-install/patch_manifest.json"
# Let the writeback of the generated data finish before anything is timed.
sync
python3 - "$work/site/patch/version.json" > "$work/urls.txt" <<'PY'
import json, sys
for f in json.load(open(sys.argv[1], "rb"))["files"]:
    print("/patch/" + f["url"])
PY

# nginx with its own prefix, in the foreground of a background job.
port=$(free_port)
rescan_port=$(free_port)
mkdir -p "$work/nginx/logs" "$work/nginx/tmp"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 2;
error_log $work/nginx/logs/error.log warn;
pid $work/nginx/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server { listen 127.0.0.1:$port; root $work/site; }
  server { listen 127.0.0.1:$rescan_port; root $work/rescan-site; }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx/logs/stderr.log" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/patch/version.json" && break
  sleep 0.1
done
curl -sf -o /dev/null "http://127.0.0.1:$port/patch/version.json" || {
  echo "update_bench: nginx did not start" >&2; cat "$work/nginx/logs/"*.log >&2; exit 2; }
base="http://127.0.0.1:$port"

# Peer input lists: the same files into the same layout.
while read -r url; do
  printf 'url = "%s%s"\noutput = "%s"\n' "$base" "$url" "${url#/patch/}"
done < "$work/urls.txt" > "$work/curl.cfg"
while read -r url; do
  printf '%s%s\n  out=%s\n' "$base" "$url" "${url#/patch/}"
done < "$work/urls.txt" > "$work/aria2.txt"

: > "$work/ours.times"; : > "$work/curl.times"; : > "$work/aria2.times"; : > "$work/ours.rss"
for run in $(seq "$runs"); do
  rm -rf "$work/dl"; mkdir -p "$work/dl"
  t0=$(now)
  out=$("$driver" run "$work/dl" "$base" "$connections")
  t1=$(now)
  case "$out" in *ready=1*) ;; *) echo "update_bench: our update did not complete: $out" >&2; exit 1 ;; esac
  # Timed from outside, process start included, as for the peers.
  python3 -c "print($t1 - $t0)" >> "$work/ours.times"
  echo "  ours   run $run: $(tail -1 "$work/ours.times") s ($out)"
  sed -E 's/.*rss_kib=([0-9]+).*/\1/' <<<"$out" >> "$work/ours.rss"

  rm -rf "$work/dl"; mkdir -p "$work/dl"
  t0=$(now)
  (cd "$work/dl" && curl -sS --no-progress-meter --fail --parallel --parallel-max "$connections" --create-dirs -K "$work/curl.cfg")
  t1=$(now)
  python3 -c "print($t1 - $t0)" >> "$work/curl.times"
  echo "  curl   run $run: $(tail -1 "$work/curl.times") s"

  rm -rf "$work/dl"; mkdir -p "$work/dl"
  t0=$(now)
  aria2c -q -j "$connections" -x 1 --file-allocation=none --allow-overwrite=true \
    --auto-file-renaming=false --summary-interval=0 -d "$work/dl" -i "$work/aria2.txt"
  t1=$(now)
  python3 -c "print($t1 - $t0)" >> "$work/aria2.times"
  echo "  aria2c run $run: $(tail -1 "$work/aria2.times") s"
done
rm -rf "$work/dl"

ours=$(best < "$work/ours.times")
curl_t=$(best < "$work/curl.times")
aria_t=$(best < "$work/aria2.times")
rss_kib=$(sort -g "$work/ours.rss" | tail -1)

# (b) rescan: our run over the vouched install, then the bare stat walk.
: > "$work/rescan.times"; : > "$work/stat.times"
for run in $(seq "$runs"); do
  t0=$(now)
  out=$("$driver" run "$work/rescan-install" "http://127.0.0.1:$rescan_port" "$connections")
  t1=$(now)
  case "$out" in *'last="A jour."'*) ;; *) echo "update_bench: rescan did not end up to date: $out" >&2; exit 1 ;; esac
  python3 -c "print($t1 - $t0)" >> "$work/rescan.times"
  t0=$(now)
  find "$work/rescan-install" -type f | xargs stat > /dev/null
  t1=$(now)
  python3 -c "print($t1 - $t0)" >> "$work/stat.times"
done
rescan=$(best < "$work/rescan.times")
stat_t=$(best < "$work/stat.times")

python3 - "$files" "$bytes" "$rescan_files" "$ours" "$curl_t" "$aria_t" "$rss_kib" "$rescan" "$stat_t" "$(nproc)" <<'PY'
import sys
files, size, rescan_files = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
ours, curl, aria, rss_kib, rescan, stat = map(float, sys.argv[4:10])
cores = int(sys.argv[10])
limit_a = 1.25 if cores <= 2 else 1.1
def verdict(ok): return "ok" if ok else "OVER TARGET"
print()
print(f"(a) fresh install, {files} files, {size / 2**20:.0f} MiB, 4 connections ({cores} cores)")
print(f"    ours {ours:.3f} s   curl {curl:.3f} s   aria2c {aria:.3f} s")
print(f"    ours/curl   = {ours / curl:.3f}  (target <= {limit_a})  {verdict(ours / curl <= limit_a)}")
print(f"    ours/aria2c = {ours / aria:.3f}")
print(f"(b) rescan of {rescan_files} vouched files")
print(f"    ours {rescan:.3f} s   find|xargs stat {stat:.3f} s")
print(f"    ours/stat   = {rescan / stat:.3f}  (target <= 0.5)  {verdict(rescan / stat <= 0.5)}")
print(f"(c) peak RSS of (a): {rss_kib / 1024:.1f} MiB  (target <= 64 MiB)  {verdict(rss_kib <= 64 * 1024)}")
PY
