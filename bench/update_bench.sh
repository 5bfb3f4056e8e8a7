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
bench_name=update_bench
source "$here/lib/bench_common.sh"
build=${BUILD_DIR:-$here/../build}
files=${UPDATE_BENCH_FILES:-5000}
bytes=${UPDATE_BENCH_BYTES:-1073741824}
rescan_files=${UPDATE_BENCH_RESCAN_FILES:-100000}
runs=${UPDATE_BENCH_RUNS:-3}
connections=4
driver=$build/bin/bench_update_run
nginx_bin=${NGINX:-/usr/sbin/nginx}

bench_require 2 "$driver" "$nginx_bin" curl aria2c python3
bench_workdir "${TMPDIR:-/tmp}" update_bench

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
port=$(bench_free_port)
rescan_port=$(bench_free_port)
bench_nginx_start "$nginx_bin" "$work/nginx" 2 "http://127.0.0.1:$port/patch/version.json" "\
  access_log off;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$port; root $work/site; }
  server { listen 127.0.0.1:$rescan_port; root $work/rescan-site; }"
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
  t0=$(bench_now)
  out=$("$driver" run "$work/dl" "$base" "$connections")
  t1=$(bench_now)
  case "$out" in *ready=1*) ;; *) echo "update_bench: our update did not complete: $out" >&2; exit 1 ;; esac
  # Timed from outside, process start included, as for the peers.
  bench_elapsed "$t0" "$t1" >> "$work/ours.times"
  echo "  ours   run $run: $(tail -1 "$work/ours.times") s ($out)"
  bench_field rss_kib <<<"$out" >> "$work/ours.rss"

  rm -rf "$work/dl"; mkdir -p "$work/dl"
  t0=$(bench_now)
  (cd "$work/dl" && curl -sS --no-progress-meter --fail --parallel --parallel-max "$connections" --create-dirs -K "$work/curl.cfg")
  t1=$(bench_now)
  bench_elapsed "$t0" "$t1" >> "$work/curl.times"
  echo "  curl   run $run: $(tail -1 "$work/curl.times") s"

  rm -rf "$work/dl"; mkdir -p "$work/dl"
  t0=$(bench_now)
  aria2c -q -j "$connections" -x 1 --file-allocation=none --allow-overwrite=true \
    --auto-file-renaming=false --summary-interval=0 -d "$work/dl" -i "$work/aria2.txt"
  t1=$(bench_now)
  bench_elapsed "$t0" "$t1" >> "$work/aria2.times"
  echo "  aria2c run $run: $(tail -1 "$work/aria2.times") s"
done
rm -rf "$work/dl"

ours=$(bench_best < "$work/ours.times")
curl_t=$(bench_best < "$work/curl.times")
aria_t=$(bench_best < "$work/aria2.times")
rss_kib=$(sort -g "$work/ours.rss" | tail -1)

# (b) rescan: our run over the vouched install, then the bare stat walk.
: > "$work/rescan.times"; : > "$work/stat.times"
for run in $(seq "$runs"); do
  t0=$(bench_now)
  out=$("$driver" run "$work/rescan-install" "http://127.0.0.1:$rescan_port" "$connections")
  t1=$(bench_now)
  case "$out" in *'last="A jour."'*) ;; *) echo "update_bench: rescan did not end up to date: $out" >&2; exit 1 ;; esac
  bench_elapsed "$t0" "$t1" >> "$work/rescan.times"
  t0=$(bench_now)
  find "$work/rescan-install" -type f | xargs stat > /dev/null
  t1=$(bench_now)
  bench_elapsed "$t0" "$t1" >> "$work/stat.times"
done
rescan=$(bench_best < "$work/rescan.times")
stat_t=$(bench_best < "$work/stat.times")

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
