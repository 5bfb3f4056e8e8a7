#!/usr/bin/env bash
# Verify benchmark: the check run's examination (bench_update_verify, 4 threads)
# against "xargs -P4 sha256sum" and "xargs -P4 openssl dgst -sha256" on the
# same files of a generated installation, page cache warm, best of BENCH_RUNS.
# The peers get the files in batches of BENCH_BATCH per process, so all four
# processes stay busy. Targets: at most 0.33x the sha256sum time and at most
# 1.2x the openssl time.
#
# Usage: bench/update_verify_bench.sh [path/to/bench_update_verify]
# Settings (environment): BENCH_VERIFY_FILES (20000), BENCH_VERIFY_MB (2048),
# BENCH_RUNS (3), BENCH_BATCH (250), BENCH_TMPDIR (the system's temp dir).
# A quick run: BENCH_VERIFY_FILES=2000 BENCH_VERIFY_MB=200 BENCH_RUNS=1
set -euo pipefail

files=${BENCH_VERIFY_FILES:-20000}
megabytes=${BENCH_VERIFY_MB:-2048}
runs=${BENCH_RUNS:-3}
batch=${BENCH_BATCH:-250}
threads=4

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_name=update_verify_bench
source "$repo/bench/lib/bench_common.sh"
ours=${1:-$repo/build/bin/bench_update_verify}
if [ ! -x "$ours" ]; then
  echo "update_verify_bench: $ours not found; build the bench_update_verify target or pass its path" >&2
  exit 1
fi
ours=$(cd "$(dirname "$ours")" && pwd)/$(basename "$ours")
bench_require 1 sha256sum openssl xargs
bench_workdir "${BENCH_TMPDIR:-${TMPDIR:-/tmp}}" update_verify_bench

echo "Making an installation in $work: $files files, $megabytes MiB"
"$ours" generate "$work/install" "$files" "$((megabytes * 1024 * 1024))" "$work/version.json"
(cd "$work/install" && find Data -type f | sort) >"$work/files.list"

# Warm the page cache so every tool reads from memory.
(cd "$work/install" && xargs -a "$work/files.list" -d '\n' cat >/dev/null)

# Every tool runs in the installation.
in_install() { (cd "$work/install" && "$@"); }

peers() { xargs -a "$work/files.list" -d '\n' -P "$threads" -n "$batch" "$@"; }

t_ours=$(bench_best_seconds "$runs" "$work/ours.out" in_install "$ours" verify . "$work/version.json" "$threads")
t_sum=$(bench_best_seconds "$runs" "$work/sum.out" in_install peers sha256sum)
t_ssl=$(bench_best_seconds "$runs" "$work/ssl.out" in_install peers openssl dgst -sha256)

status=0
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

awk -v a="$t_ours" -v b="$t_sum" -v c="$t_ssl" -v n="$files" -v mib="$megabytes" -v t="$threads" 'BEGIN {
  printf "Verify of %d files, %d MiB, %d threads, best of runs, page cache warm\n", n, mib, t
  printf "  %-34s %8.3f s %9.1f MiB/s\n", "ours (examination)", a, mib / a
  printf "  %-34s %8.3f s %9.1f MiB/s\n", "xargs -P4 sha256sum", b, mib / b
  printf "  %-34s %8.3f s %9.1f MiB/s\n", "xargs -P4 openssl dgst -sha256", c, mib / c
  printf "  ours / sha256sum: %.2fx the time (target <= 0.33): %s\n", a / b, (a / b <= 0.33 ? "met" : "MISSED")
  printf "  ours / openssl:   %.2fx the time (target <= 1.2):  %s\n", a / c, (a / c <= 1.2 ? "met" : "MISSED")
}'
exit "$status"
