#!/usr/bin/env bash
# Update engine benchmarks, each measured against a peer in the same run:
#  large  fresh install of a generated release of UPDATE_BENCH_BYTES from a
#         local nginx, 4 connections, every byte hashed, beside
#         curl --parallel --parallel-max 4 (and aria2c -j4 on the first row):
#         UPDATE_BENCH_FILES files, then the same bytes spread over each count
#         of UPDATE_BENCH_SCALES, so the growth with the file count shows;
#  small  fresh install of a release of files of 16 to 64 bytes, one row per
#         count of UPDATE_BENCH_SCALES, beside the same curl, with peak RSS;
#  huge   a fresh install of one file of UPDATE_BENCH_HUGE_BYTES (5 GiB), one
#         connection, beside the same curl, with peak RSS (which must stay flat);
#  rerun  an up-to-date rerun over that small-file release (the record a
#         copy of the manifest, as a complete update leaves it) beside
#         `find -type f -print0 | xargs -0 stat --format=%s`, with peak RSS.
# The first large count, and the last count of the small and rerun parts, are
# measured again with both sides pinned to the cores of BENCH_PIN (taskset
# -c), as on a two-core machine; the server stays on every core.
# Environment: BUILD_DIR (default build), UPDATE_BENCH_PARTS ("large small
# rerun huge"), UPDATE_BENCH_HUGE_BYTES (5368709120), UPDATE_BENCH_FILES (5000), UPDATE_BENCH_BYTES (1073741824),
# UPDATE_BENCH_SCALES ("10000 30000 100000"), UPDATE_BENCH_RUNS (3, the best
# run of each tool counts), BENCH_PIN ("0,1"; empty: no pinned rows). A quick run: UPDATE_BENCH_SCALES=10000
# UPDATE_BENCH_BYTES=268435456 UPDATE_BENCH_RUNS=1
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench_name=update_bench
source "$here/lib/bench_common.sh"
build=${BUILD_DIR:-$here/../build}
parts=${UPDATE_BENCH_PARTS:-large small rerun huge}
huge_bytes=${UPDATE_BENCH_HUGE_BYTES:-5368709120}
files=${UPDATE_BENCH_FILES:-5000}
bytes=${UPDATE_BENCH_BYTES:-1073741824}
scales=${UPDATE_BENCH_SCALES:-10000 30000 100000}
runs=${UPDATE_BENCH_RUNS:-3}
pin=${BENCH_PIN-0,1}
connections=4
driver=$build/bench-bin/bench_update_run
nginx_bin=${NGINX:-/usr/sbin/nginx}

bench_require 2 "$driver" "$nginx_bin" curl aria2c python3 find xargs stat
if [ -n "$pin" ]; then bench_require 2 taskset; fi
bench_workdir "${TMPDIR:-/tmp}" update_bench

has_part() { [[ " $parts " == *" $1 "* ]]; }

publisher=$here/../tools/publish_release.py
# Every release is served by its own nginx server; sites holds "name port".
: > "$work/sites"
publish_site() {  # NAME: publishes $work/NAME/release to $work/NAME/site
  python3 "$publisher" "$work/$1/release" "$work/$1/site" --version 2 --link >/dev/null
  python3 - "$work/$1/site/patch/version.json" > "$work/$1/urls.txt" <<'PY'
import json, sys
for f in json.load(open(sys.argv[1], "rb"))["files"]:
    print("/patch/" + f["url"])
PY
  echo "$1 $(bench_free_port)" >> "$work/sites"
}
port_of() { awk -v n="$1" '$1 == n { print $2 }' "$work/sites"; }

large_counts=""
if has_part large; then
  large_counts=$(printf '%s\n' "$files" $scales | awk '!seen[$0]++' | tr '\n' ' ')
  for n in $large_counts; do
    echo "update_bench: generating and publishing a release of $n files, $bytes bytes"
    "$driver" generate "$work/large-$n/release" "$n" "$bytes"
    publish_site "large-$n"
  done
fi
if has_part small || has_part rerun; then
  for n in $scales; do
    echo "update_bench: generating and publishing a release of $n files of 16 to 64 bytes"
    "$driver" generate-small "$work/small-$n/release" "$n"
    publish_site "small-$n"
  done
fi
if has_part huge; then
  echo "update_bench: generating and publishing a release of one file of $huge_bytes bytes"
  "$driver" generate "$work/huge/release" 1 "$huge_bytes"
  publish_site huge
fi
# Let the writeback of the generated data finish before anything is timed.
sync

servers=$(while read -r name port; do
  printf '  server { listen 127.0.0.1:%s; root %s; }\n' "$port" "$work/$name/site"
done < "$work/sites")
first_port=$(head -1 "$work/sites" | cut -d' ' -f2)
bench_nginx_start "$nginx_bin" "$work/nginx" 2 "http://127.0.0.1:$first_port/patch/version.json" "\
  access_log off;
  default_type application/octet-stream;
$servers"

# Lines of the summary: "install KIND CORES FILES BYTES OURS CURL ARIA2C RSS_KIB"
# and "rerun CORES FILES OURS STAT RSS_KIB", CORES "all" or the pinned list.
: > "$work/results"

# The measured commands run on the cores of $cpus when it is set.
cpus=""
on_cores() {
  if [ -n "$cpus" ]; then taskset -c "$cpus" "$@"; else "$@"; fi
}

# measure_install KIND NAME WITH_ARIA2C: best of the runs of ours and the
# peers fetching the release NAME into the same layout; ours installs into
# $work/NAME/ours, the peers into $work/dl.
measure_install() {
  local kind=$1 name=$2 with_aria=$3 base run out t0 t1 count size
  base="http://127.0.0.1:$(port_of "$name")"
  while read -r url; do
    printf 'url = "%s%s"\noutput = "%s"\n' "$base" "$url" "${url#/patch/}"
  done < "$work/$name/urls.txt" > "$work/curl.cfg"
  while read -r url; do
    printf '%s%s\n  out=%s\n' "$base" "$url" "${url#/patch/}"
  done < "$work/$name/urls.txt" > "$work/aria2.txt"
  : > "$work/ours.times"; : > "$work/curl.times"; echo 0 > "$work/aria2.times"; : > "$work/ours.rss"
  [ "$with_aria" = 1 ] && : > "$work/aria2.times"
  for run in $(seq "$runs"); do
    rm -rf "$work/$name/ours"; mkdir -p "$work/$name/ours"
    t0=$(bench_now)
    out=$(on_cores "$driver" run "$work/$name/ours" "$base" "$connections")
    t1=$(bench_now)
    case "$out" in *ready=1*) ;; *) echo "update_bench: our update did not complete: $out" >&2; exit 1 ;; esac
    # Timed from outside, process start included, as for the peers.
    bench_elapsed "$t0" "$t1" >> "$work/ours.times"
    echo "  $name ours   run $run: $(tail -1 "$work/ours.times") s ($out)"
    bench_field rss_kib <<<"$out" >> "$work/ours.rss"

    rm -rf "$work/dl"; mkdir -p "$work/dl"
    t0=$(bench_now)
    (cd "$work/dl" && on_cores curl -sS --no-progress-meter --fail --parallel --parallel-max "$connections" --create-dirs -K "$work/curl.cfg")
    t1=$(bench_now)
    bench_elapsed "$t0" "$t1" >> "$work/curl.times"
    echo "  $name curl   run $run: $(tail -1 "$work/curl.times") s"

    if [ "$with_aria" = 1 ]; then
      rm -rf "$work/dl"; mkdir -p "$work/dl"
      t0=$(bench_now)
      on_cores aria2c -q -j "$connections" -x 1 --file-allocation=none --allow-overwrite=true \
        --auto-file-renaming=false --summary-interval=0 -d "$work/dl" -i "$work/aria2.txt"
      t1=$(bench_now)
      bench_elapsed "$t0" "$t1" >> "$work/aria2.times"
      echo "  $name aria2c run $run: $(tail -1 "$work/aria2.times") s"
    fi
  done
  rm -rf "$work/dl" "$work/$name/ours"
  count=$(wc -l < "$work/$name/urls.txt")
  size=$(du -sb --apparent-size "$work/$name/release" | cut -f1)
  echo "install $kind ${cpus:-all} $count $size $(bench_best < "$work/ours.times") $(bench_best < "$work/curl.times")" \
       "$(bench_best < "$work/aria2.times") $(sort -g "$work/ours.rss" | tail -1)" >> "$work/results"
}

# measure_rerun NAME: our run over the release folder of NAME made an
# up-to-date install, then the bare stat walk over the same tree.
measure_rerun() {
  local name=$1 install=$work/$1/release base run out t0 t1
  base="http://127.0.0.1:$(port_of "$name")"
  cp "$work/$name/site/patch/version.json" "$install/patch_manifest.json"
  : > "$work/rerun.times"; : > "$work/stat.times"; : > "$work/rerun.rss"
  for run in $(seq "$runs"); do
    t0=$(bench_now)
    out=$(on_cores "$driver" run "$install" "$base" "$connections")
    t1=$(bench_now)
    case "$out" in *'last="A jour."'*) ;; *) echo "update_bench: rerun did not end up to date: $out" >&2; exit 1 ;; esac
    bench_elapsed "$t0" "$t1" >> "$work/rerun.times"
    bench_field rss_kib <<<"$out" >> "$work/rerun.rss"
    t0=$(bench_now)
    (
      # The subshell is pinned, so find, xargs and stat are too.
      if [ -n "$cpus" ]; then taskset -cp "$cpus" "$BASHPID" > /dev/null; fi
      find "$install" -type f -print0 | xargs -0 stat --format=%s > /dev/null
    )
    t1=$(bench_now)
    bench_elapsed "$t0" "$t1" >> "$work/stat.times"
    echo "  $name rerun ${cpus:-all cores} run $run: ours $(tail -1 "$work/rerun.times") s, find|xargs stat $(tail -1 "$work/stat.times") s"
  done
  echo "rerun ${cpus:-all} $(wc -l < "$work/$name/urls.txt") $(bench_best < "$work/rerun.times")" \
       "$(bench_best < "$work/stat.times") $(sort -g "$work/rerun.rss" | tail -1)" >> "$work/results"
}

first=1
for n in $large_counts; do
  measure_install large "large-$n" "$first"
  if [ "$first" = 1 ] && [ -n "$pin" ]; then cpus=$pin measure_install large "large-$n" 0; fi
  first=0
done
last_scale=$(printf '%s\n' $scales | tail -1)
if has_part small; then
  for n in $scales; do measure_install small "small-$n" 0; done
  if [ -n "$pin" ] && [ -n "$last_scale" ]; then cpus=$pin measure_install small "small-$last_scale" 0; fi
fi
if has_part huge; then
  measure_install huge huge 0
  if [ -n "$pin" ]; then cpus=$pin measure_install huge huge 0; fi
fi
if has_part rerun; then
  for n in $scales; do measure_rerun "small-$n"; done
  if [ -n "$pin" ] && [ -n "$last_scale" ]; then cpus=$pin measure_rerun "small-$last_scale"; fi
fi

python3 - "$work/results" "$(nproc)" <<'PY'
import sys
rows = [line.split() for line in open(sys.argv[1])]
cores = int(sys.argv[2])
def verdict(ok): return "ok" if ok else "OVER TARGET"
def rss(kib): return f"{kib / 1024:.1f} MiB"
print()
targets = {"large": 1.0, "small": 1.5, "huge": 1.0}
pinned_target = {"large": 0.9, "small": 1.0, "huge": 1.0}
def where(on): return f"{cores} cores " if on == "all" else f"cpus {on:<7}"
titles = {"large": "fresh install, every byte hashed",
          "small": "fresh install of files of 16-64 bytes",
          "huge": "fresh install of one file, every byte hashed (peak RSS must stay flat)"}
for kind in ("large", "small", "huge"):
    install = [r for r in rows if r[0] == "install" and r[1] == kind]
    if not install: continue
    print(f"{titles[kind]}, 4 connections; target ours/curl <= {targets[kind]}"
          + (", peak RSS <= 64 MiB" if kind == "small" else "") + f"; pinned rows: {pinned_target[kind]}")
    for _, _, on, count, size, ours, curl, aria, kib in install:
        ours, curl, aria, kib = float(ours), float(curl), float(aria), float(kib)
        target = targets[kind] if on == "all" else pinned_target[kind]
        line = (f"  {where(on)} {int(count):>7} files {int(size) / 2**20:8.1f} MiB: ours {ours:8.3f} s  curl {curl:8.3f} s"
                f"  ours/curl = {ours / curl:6.3f} {verdict(ours / curl <= target)}")
        if aria > 0: line += f"  (aria2c {aria:.3f} s, ours/aria2c = {ours / aria:.3f})"
        line += f"  peak RSS {rss(kib)}"
        if kind == "small": line += f" {verdict(kib <= 64 * 1024)}"
        print(line)
rerun = [r for r in rows if r[0] == "rerun"]
if rerun:
    print("up-to-date rerun; target ours/stat <= 0.5 on all cores, peak RSS <= 64 MiB")
    for _, on, count, ours, stat, kib in rerun:
        ours, stat, kib = float(ours), float(stat), float(kib)
        print(f"  {where(on)} {int(count):>7} files: ours {ours:8.3f} s  find|xargs stat {stat:8.3f} s"
              f"  ours/stat = {ours / stat:6.3f} "
              + (verdict(ours / stat <= 0.5) if on == "all" else "(no target on pinned cores)")
              + f"  peak RSS {rss(kib)} {verdict(kib <= 64 * 1024)}")
PY
