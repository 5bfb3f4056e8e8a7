#!/usr/bin/env bash
# Bundle benchmarks, each measured against its peer in the same run:
#  (a) the same release installed by bundles versus by single files from a
#      local nginx, 4 connections: bytes transferred and wall time;
#  (b) our extraction of one archive of the whole release beside `unzip` of
#      the same archive, stored and deflated. Target: at least 2x faster.
# Environment: BUILD_DIR (default build), UPDATE_BUNDLES_FILES (20000),
# UPDATE_BUNDLES_BYTES (2147483648), UPDATE_BUNDLES_QUICK=1 (2000 files,
# 200 MiB), UPDATE_BUNDLES_THREADS (4, the default connection count),
# UPDATE_BUNDLES_RUNS (2, the best run of each tool counts).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench_name=update_bundles
source "$here/lib/bench_common.sh"
build=${BUILD_DIR:-$here/../build}
if [ "${UPDATE_BUNDLES_QUICK:-0}" = 1 ]; then
  files=${UPDATE_BUNDLES_FILES:-2000}; bytes=${UPDATE_BUNDLES_BYTES:-209715200}
else
  files=${UPDATE_BUNDLES_FILES:-20000}; bytes=${UPDATE_BUNDLES_BYTES:-2147483648}
fi
threads=${UPDATE_BUNDLES_THREADS:-4}
runs=${UPDATE_BUNDLES_RUNS:-2}
connections=4
driver=$build/bench-bin/bench_update_bundles
runner=$build/bench-bin/bench_update_run
publisher=$here/../tools/publish_release.py
nginx_bin=${NGINX:-/usr/sbin/nginx}

bench_require 2 "$driver" "$runner" "$nginx_bin" curl unzip python3
bench_workdir "${TMPDIR:-/tmp}" update_bundles

sum_log() { awk '{ s += $1 } END { printf "%.0f\n", s }' "$1"; }  # %d stops at 2^31 in mawk

echo "update_bundles: generating a release of $files files, $bytes bytes"
"$driver" generate "$work/release" "$files" "$bytes"
packs=()
for i in $(seq 0 39); do packs+=(--bundle "pack$i.zip=Data/pack$i/*"); done
echo "update_bundles: publishing it with 40 deflated bundles, without bundles, and as one archive"
python3 "$publisher" "$work/release" "$work/bundles" --version 2 --link "${packs[@]}" >/dev/null
python3 "$publisher" "$work/release" "$work/singles" --version 2 --link >/dev/null
# The extraction (b) reads only the archives: no compressed copies are made for it.
python3 "$publisher" "$work/release" "$work/stored" --version 2 --link --no-compressed --stored --bundle 'all.zip=*' >/dev/null
python3 "$publisher" "$work/release" "$work/deflated" --version 2 --link --no-compressed --bundle 'all.zip=*' >/dev/null
sync

# nginx with its own prefix, logging the body bytes of every response.
bundles_port=$(bench_free_port)
singles_port=$(bench_free_port)
bench_nginx_start "$nginx_bin" "$work/nginx" 2 "http://127.0.0.1:$singles_port/patch/version.json" "\
  log_format body '\$body_bytes_sent';
  default_type application/octet-stream;
  server { listen 127.0.0.1:$bundles_port; root $work/bundles; access_log $work/nginx/logs/bundles.log body; }
  server { listen 127.0.0.1:$singles_port; root $work/singles; access_log $work/nginx/logs/singles.log body; }"

# (a) installs by bundles and by single files.
for kind in bundles singles; do : > "$work/$kind.times"; done
for run in $(seq "$runs"); do
  for kind in bundles singles; do
    port=$bundles_port; [ "$kind" = singles ] && port=$singles_port
    rm -rf "$work/dl"; mkdir -p "$work/dl"
    : > "$work/nginx/logs/$kind.log"
    t0=$(bench_now)
    out=$("$runner" run "$work/dl" "http://127.0.0.1:$port" "$connections")
    t1=$(bench_now)
    case "$out" in *ready=1*) ;; *) echo "update_bundles: the $kind install did not complete: $out" >&2; exit 1 ;; esac
    bench_elapsed "$t0" "$t1" >> "$work/$kind.times"
    sleep 0.2  # nginx writes its log line after the response
    sum_log "$work/nginx/logs/$kind.log" > "$work/$kind.bytes"
    echo "  $kind run $run: $(tail -1 "$work/$kind.times") s, $(cat "$work/$kind.bytes") bytes sent"
  done
done
rm -rf "$work/dl"
bundles_t=$(bench_best < "$work/bundles.times"); singles_t=$(bench_best < "$work/singles.times")
bundles_b=$(cat "$work/bundles.bytes"); singles_b=$(cat "$work/singles.bytes")

# The published all.zip of a form: the object its manifest names.
all_zip() {
  python3 -c 'import json, sys; print(sys.argv[2] + "/patch/" + json.load(open(sys.argv[1]))["bundles"][0]["name"])' \
    "$work/$1/patch/version.json" "$work/$1"
}

# (b) extraction of one archive of the whole release, ours beside unzip.
for form in stored deflated; do
  : > "$work/ours-$form.times"; : > "$work/unzip-$form.times"
  archive=$(all_zip "$form")
  cat "$archive" > /dev/null  # in the page cache for both
  for run in $(seq "$runs"); do
    rm -rf "$work/x"; sync
    t0=$(bench_now)
    "$driver" extract "$archive" "$work/x" "$threads" >/dev/null
    t1=$(bench_now)
    bench_elapsed "$t0" "$t1" >> "$work/ours-$form.times"
    rm -rf "$work/x"; sync
    t0=$(bench_now)
    unzip -q -o "$archive" -d "$work/x"
    t1=$(bench_now)
    bench_elapsed "$t0" "$t1" >> "$work/unzip-$form.times"
    echo "  $form run $run: ours $(tail -1 "$work/ours-$form.times") s, unzip $(tail -1 "$work/unzip-$form.times") s"
  done
done
rm -rf "$work/x"

python3 - "$files" "$bytes" "$threads" "$(nproc)" "$bundles_t" "$singles_t" "$bundles_b" "$singles_b" \
  "$(bench_best < "$work/ours-stored.times")" "$(bench_best < "$work/unzip-stored.times")" \
  "$(bench_best < "$work/ours-deflated.times")" "$(bench_best < "$work/unzip-deflated.times")" \
  "$(stat -c %s "$(all_zip stored)")" "$(stat -c %s "$(all_zip deflated)")" <<'PY'
import sys
files, size, threads, cores = map(int, sys.argv[1:5])
bt, st = float(sys.argv[5]), float(sys.argv[6])
bb, sb = int(sys.argv[7]), int(sys.argv[8])
os_, us, od, ud = map(float, sys.argv[9:13])
zs, zd = int(sys.argv[13]), int(sys.argv[14])
def verdict(ok): return "ok" if ok else "UNDER TARGET"
print()
print(f"(a) install of {files} files, {size / 2**20:.0f} MiB, 4 connections ({cores} cores)")
print(f"    bundles {bt:.3f} s, {bb} bytes   single files {st:.3f} s, {sb} bytes")
print(f"    bundles/singles: time = {bt / st:.3f}   bytes = {bb / sb:.3f}")
print(f"(b) extraction of one archive of the release, {threads} threads, beside unzip")
print(f"    stored   ({zs / 2**20:.0f} MiB): ours {os_:.3f} s   unzip {us:.3f} s   unzip/ours = {us / os_:.2f}  (target >= 2)  {verdict(us / os_ >= 2)}")
print(f"    deflated ({zd / 2**20:.0f} MiB): ours {od:.3f} s   unzip {ud:.3f} s   unzip/ours = {ud / od:.2f}  (target >= 2)  {verdict(ud / od >= 2)}")
PY
