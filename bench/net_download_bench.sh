#!/usr/bin/env bash
# Download benchmark of the patch server client against curl and aria2c.
#
# Generates a file set (many small files and a few large ones), serves it from a
# local nginx on 127.0.0.1 (own prefix and config in a temporary directory), and
# fetches it with bench_net_download (our HttpSession, N threads, every byte
# hashed), `aria2c -jN` and `curl --parallel --parallel-max N`, best of REPEAT
# runs each. Then our peak RSS for one 1 GiB file against the small-file run.
#
#   bash bench/net_download_bench.sh [build-dir]
#
# Environment: THREADS (4), SMALL_FILES (5000), LARGE_FILES (4), LARGE_MIB (64),
# HUGE_MIB (1024), REPEAT (3). Needs nginx-light, aria2, curl and python3.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bench_name=net_download_bench
source "$root/bench/lib/bench_common.sh"
build="${1:-$root/build}"
ours="$build/bench-bin/bench_net_download"
threads="${THREADS:-4}"
small_files="${SMALL_FILES:-5000}"
large_files="${LARGE_FILES:-4}"
large_mib="${LARGE_MIB:-64}"
huge_mib="${HUGE_MIB:-1024}"
repeat="${REPEAT:-3}"

bench_require 1 nginx aria2c curl python3
[ -x "$ours" ] || { echo "net_download_bench: build $ours first (target bench_net_download)" >&2; exit 1; }

bench_workdir /tmp net-bench

echo "== generating the file set in $work"
mkdir -p "$work/www/set/small" "$work/www/set/large" "$work/www/huge"
python3 - "$work/www/set" "$small_files" "$large_files" "$large_mib" <<'PY'
import os, random, sys
base, small, large, large_mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(26)
for i in range(small):
    size = rng.randint(1024, 96 * 1024)          # 1 KiB .. 96 KiB, mean ~48 KiB
    with open(os.path.join(base, "small", "f%05d.bin" % i), "wb") as f:
        f.write(os.urandom(size))
for i in range(large):
    with open(os.path.join(base, "large", "big%02d.bin" % i), "wb") as f:
        for _ in range(large_mib):
            f.write(os.urandom(1 << 20))
PY
head -c "$((huge_mib * 1024 * 1024))" /dev/urandom > "$work/www/huge/huge.bin"
chmod -R a+rX "$work/www"

(cd "$work/www" && find set -type f | sort | sed 's|^|/|') > "$work/set.list"
(cd "$work/www" && find set/small -type f | sort | sed 's|^|/|') > "$work/small.list"
echo "/huge/huge.bin" > "$work/huge.list"
set_bytes=$(cd "$work/www" && find set -type f -printf '%s\n' | awk '{s+=$1} END {print s}')
set_count=$(wc -l < "$work/set.list")

port=$(bench_free_port)
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
bench_nginx_start nginx "$work" 4 "http://127.0.0.1:$port/set/small/f00000.bin" "\
  access_log off;
  keepalive_timeout 60s;
  types { application/octet-stream bin; }
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }" "$user_line"
base="http://127.0.0.1:$port"

calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }

# Each runner fetches a list into a fresh output directory and prints seconds.
run_ours() {  # list out
  "$ours" "$base" "$1" "$2" "$threads" > "$work/ours.out"
  bench_field seconds < "$work/ours.out"
}
run_curl() {
  local cfg="$work/curl.cfg"
  sed "s|.*|url = \"$base&\"\noutput = \"$2&\"|" "$1" > "$cfg"
  local t0 t1; t0=$(bench_now)
  curl --parallel --parallel-max "$threads" --create-dirs -sS --no-progress-meter --fail -K "$cfg"
  t1=$(bench_now)
  calc "$t1 - $t0"
}
run_aria2() {
  local input="$work/aria2.in"
  sed "s|^/\(.*\)|$base/\1\n  out=\1|" "$1" > "$input"
  local t0 t1; t0=$(bench_now)
  aria2c -i "$input" -j "$threads" -x 1 -d "$2" --allow-overwrite=true --auto-file-renaming=false \
    --file-allocation=none --console-log-level=error --summary-interval=0 --download-result=hide -q
  t1=$(bench_now)
  calc "$t1 - $t0"
}

best_of() {  # runner list -> best seconds
  local best=""
  for _ in $(seq "$repeat"); do
    rm -rf "$work/out"; mkdir -p "$work/out"; sync
    local s; s=$("$1" "$2" "$work/out")
    if [ -z "$best" ] || awk "BEGIN { exit !($s < $best) }"; then best="$s"; fi
  done
  rm -rf "$work/out"
  echo "$best"
}

echo "== set: $set_count files, $((set_bytes / 1048576)) MiB; $threads connections; best of $repeat"
t_ours=$(best_of run_ours "$work/set.list")
t_curl=$(best_of run_curl "$work/set.list")
t_aria=$(best_of run_aria2 "$work/set.list")

mbps() { awk "BEGIN { printf \"%.1f\", $set_bytes / 1000000 / $1 }"; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
printf '%-34s %9s %10s\n' tool "wall s" "MB/s"
printf '%-34s %9.3f %10s\n' "ours (HttpSession, hashing)" "$t_ours" "$(mbps "$t_ours")"
printf '%-34s %9.3f %10s\n' "curl --parallel-max $threads" "$t_curl" "$(mbps "$t_curl")"
printf '%-34s %9.3f %10s\n' "aria2c -j$threads" "$t_aria" "$(mbps "$t_aria")"
echo "ratio ours/curl  = $(ratio "$t_ours" "$t_curl")  (target <= 1.10)"
echo "ratio ours/aria2 = $(ratio "$t_ours" "$t_aria")"

echo "== peak RSS of ours"
rm -rf "$work/out"
"$ours" "$base" "$work/small.list" "$work/out" "$threads" > "$work/rss_small.out"
rm -rf "$work/out"
"$ours" "$base" "$work/huge.list" "$work/out" "$threads" > "$work/rss_huge.out"
rm -rf "$work/out"
rss_small=$(bench_field peak_rss_kib < "$work/rss_small.out")
rss_huge=$(bench_field peak_rss_kib < "$work/rss_huge.out")
echo "small files ($small_files): $rss_small KiB; one ${huge_mib} MiB file: $rss_huge KiB; difference $(( (rss_huge - rss_small) / 1024 )) MiB"
echo "${huge_mib} MiB file run: $(cat "$work/rss_huge.out")"
