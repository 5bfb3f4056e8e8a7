#!/usr/bin/env bash
# Hashing benchmark: Sha256Hasher::hashFile (bench_core_sha256) against sha256sum
# and openssl dgst -sha256, on the same files in the same run, page cache warm.
# One large file and many small ones are made in a temporary directory, hashed
# by each tool BENCH_RUNS times (best time kept), checked against sha256sum's
# digests, and removed at the end.
#
# Usage: bench/sha256_bench.sh [path/to/bench_core_sha256]
# Settings (environment): BENCH_LARGE_MB (2048), BENCH_SMALL_COUNT (10000),
# BENCH_SMALL_KB (100), BENCH_RUNS (3), BENCH_TMPDIR (the system's temp dir).
set -euo pipefail

large_mb=${BENCH_LARGE_MB:-2048}
small_count=${BENCH_SMALL_COUNT:-10000}
small_kb=${BENCH_SMALL_KB:-100}
runs=${BENCH_RUNS:-3}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_name=sha256_bench
source "$repo/bench/lib/bench_common.sh"
ours=${1:-$repo/build/bench-bin/bench_core_sha256}
if [ ! -x "$ours" ]; then
  echo "sha256_bench: $ours not found; build the bench_core_sha256 target or pass its path" >&2
  exit 1
fi
bench_require 1 sha256sum openssl
bench_workdir "${BENCH_TMPDIR:-${TMPDIR:-/tmp}}" sha256_bench

echo "Making the files in $work: 1 x $large_mb MiB, $small_count x $small_kb KiB"
head -c "$((large_mb * 1024 * 1024))" /dev/urandom >"$work/large.bin"
mkdir "$work/small"
head -c "$((small_count * small_kb * 1024))" /dev/urandom |
  split -b "${small_kb}K" -a 6 -d - "$work/small/f"
find "$work/small" -type f | sort >"$work/small.list"
echo "$work/large.bin" >"$work/large.list"

# Warm the page cache so every tool reads from memory.
cat "$work/large.bin" >/dev/null
xargs -a "$work/small.list" -d '\n' cat >/dev/null

# best_seconds LIST OUTPUT COMMAND...: best wall time over the runs of
# "xargs COMMAND" on the files of LIST; the digests of the last run go to OUTPUT.
on_list() { xargs -a "$1" -d '\n' "${@:2}" 2>/dev/null; }
best_seconds() { bench_best_seconds "$runs" "$2" on_list "$1" "${@:3}"; }

# Digests of every tool, in a common "digest path" form.
openssl_digests() { sed -E 's/^[^(]*\((.*)\)= ([0-9a-f]{64})$/\2  \1/' "$1"; }

status=0
report() {
  local name=$1 list=$2 mib=$3
  local t_ours t_sum t_ssl
  t_ours=$(best_seconds "$list" "$work/ours.out" "$ours")
  t_sum=$(best_seconds "$list" "$work/sum.out" sha256sum)
  t_ssl=$(best_seconds "$list" "$work/ssl.out" openssl dgst -sha256)
  if ! cmp -s "$work/ours.out" "$work/sum.out" ||
     ! cmp -s <(openssl_digests "$work/ssl.out") "$work/sum.out"; then
    echo "sha256_bench: digests differ between the tools on the $name set" >&2
    status=1
  fi
  awk -v name="$name" -v mib="$mib" -v a="$t_ours" -v b="$t_sum" -v c="$t_ssl" 'BEGIN {
    printf "%-26s %10.1f MiB\n", name, mib
    printf "  %-20s %8.3f s %10.1f MiB/s\n", "ours (hashFile)", a, mib / a
    printf "  %-20s %8.3f s %10.1f MiB/s\n", "sha256sum", b, mib / b
    printf "  %-20s %8.3f s %10.1f MiB/s\n", "openssl dgst -sha256", c, mib / c
    printf "  ours vs sha256sum: %.2fx the throughput\n", b / a
    printf "  ours vs openssl:   %.2fx the time\n", a / c
  }'
  if [ "$name" = large ]; then
    awk -v a="$t_ours" -v b="$t_sum" -v c="$t_ssl" 'BEGIN {
      printf "  target >= 4x sha256sum: %s; target <= 1.2x openssl time: %s\n",
        (b / a >= 4 ? "met" : "MISSED"), (a / c <= 1.2 ? "met" : "MISSED")
    }'
  fi
}

echo "Best of $runs runs, page cache warm"
report large "$work/large.list" "$large_mb"
report small "$work/small.list" "$(awk -v n="$small_count" -v k="$small_kb" 'BEGIN { print n * k / 1024 }')"
exit "$status"
