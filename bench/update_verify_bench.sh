#!/usr/bin/env bash
# Verify benchmark: the check run's examination (bench_update_verify, 4 threads)
# against "xargs -P4 sha256sum" and "xargs -P4 openssl dgst -sha256" on the
# same files of a generated installation, page cache warm, best of BENCH_RUNS.
# The peers get the files in batches of BENCH_BATCH per process, so all four
# processes stay busy. One row for BENCH_VERIFY_FILES files, then one for each
# count of BENCH_VERIFY_SCALES, all of the same bytes, so the growth with the
# file count shows. The first count is measured again with both sides pinned
# to the cores of BENCH_PIN (taskset -c), as on a two-core machine. Targets:
# at most 0.65x the openssl time and at most 0.33x the sha256sum time.
#
# Usage: bench/update_verify_bench.sh [path/to/bench_update_verify]
# Settings (environment): BENCH_VERIFY_FILES (5000), BENCH_VERIFY_MB (1024),
# BENCH_VERIFY_SCALES ("10000 30000 100000"), BENCH_RUNS (3), BENCH_BATCH (64),
# BENCH_TMPDIR (the system's temp dir), BENCH_PIN ("0,1"; empty: no pinned row).
# A quick run: BENCH_VERIFY_FILES=2000 BENCH_VERIFY_MB=200 BENCH_VERIFY_SCALES= BENCH_RUNS=1
set -euo pipefail

megabytes=${BENCH_VERIFY_MB:-1024}
counts=$(printf '%s\n' "${BENCH_VERIFY_FILES:-5000}" ${BENCH_VERIFY_SCALES-10000 30000 100000} | awk '!seen[$0]++')
runs=${BENCH_RUNS:-3}
batch=${BENCH_BATCH:-64}
threads=4
pin=${BENCH_PIN-0,1}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_name=update_verify_bench
source "$repo/bench/lib/bench_common.sh"
ours=${1:-$repo/build/bench-bin/bench_update_verify}
if [ ! -x "$ours" ]; then
  echo "update_verify_bench: $ours not found; build the bench_update_verify target or pass its path" >&2
  exit 1
fi
ours=$(cd "$(dirname "$ours")" && pwd)/$(basename "$ours")
bench_require 1 sha256sum openssl xargs
if [ -n "$pin" ]; then bench_require 1 taskset; fi
bench_workdir "${BENCH_TMPDIR:-${TMPDIR:-/tmp}}" update_verify_bench

# Every tool runs in the installation, on the cores of $cpus when set (the
# subshell is pinned, so the peers' xargs and its children are too).
cpus=""
in_install() {
  (
    cd "$work/install"
    if [ -n "$cpus" ]; then taskset -cp "$cpus" "$BASHPID" >/dev/null; fi
    "$@"
  )
}

peers() { xargs -a "$work/files.list" -d '\n' -P "$threads" -n "$batch" "$@"; }

status=0
: >"$work/results"
first=$(printf '%s\n' $counts | head -1)
for files in $counts; do
  rm -rf "$work/install"
  echo "Making an installation in $work: $files files, $megabytes MiB"
  "$ours" generate "$work/install" "$files" "$((megabytes * 1024 * 1024))" "$work/version.json"
  (cd "$work/install" && find Data -type f | sort) >"$work/files.list"

  # Warm the page cache so every tool reads from memory.
  (cd "$work/install" && xargs -a "$work/files.list" -d '\n' cat >/dev/null)

  rows=("all")
  if [ "$files" = "$first" ] && [ -n "$pin" ]; then rows+=("$pin"); fi
  for row in "${rows[@]}"; do
    cpus=""
    if [ "$row" != all ]; then cpus=$row; fi
    t_ours=$(bench_best_seconds "$runs" "$work/ours.out" in_install "$ours" verify . "$work/version.json" "$threads")
    t_sum=$(bench_best_seconds "$runs" "$work/sum.out" in_install peers sha256sum)
    t_ssl=$(bench_best_seconds "$runs" "$work/ssl.out" in_install peers openssl dgst -sha256)
    echo "$files $row $t_ours $t_sum $t_ssl" >>"$work/results"

    if ! grep -q " ok=$files " "$work/ours.out"; then
      echo "update_verify_bench: the examination did not find every file correct: $(cat "$work/ours.out")" >&2
      status=1
    fi
    for out in sum ssl; do
      lines=$(wc -l <"$work/$out.out")
      if [ "$lines" -ne "$files" ]; then
        echo "update_verify_bench: $out printed $lines digests for $files files" >&2
        status=1
      fi
    done
  done
done
cpus=""

model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -1)
sha=$(grep -qw sha_ni /proc/cpuinfo 2>/dev/null && echo with || echo without)
awk -v mib="$megabytes" -v t="$threads" -v batch="$batch" -v cpu="${model:-unknown processor}, $sha SHA instructions, $(nproc) cores" '
  BEGIN { printf "Verify of %d MiB, %d threads, best of runs, page cache warm; peers get %d files a process\n", mib, t, batch
          printf "  processor: %s\n", cpu
          printf "  target: at most 0.65x the openssl time and 0.33x the sha256sum time\n" }
  { n = $1; cores = ($2 == "all" ? "all cores" : "cores " $2); a = $3; b = $4; c = $5
    printf "  %7d files, %-11s: ours %7.3f s (%7.1f MiB/s)  sha256sum %7.3f s  openssl %7.3f s", n, cores, a, mib / a, b, c
    printf "  ours/sha256sum %.2f %s  ours/openssl %.2f %s\n", a / b, (a / b <= 0.33 ? "met" : "MISSED"), a / c, (a / c <= 0.65 ? "met" : "MISSED") }' "$work/results"
exit "$status"
