#!/usr/bin/env bash
# Verify benchmark: the check run's examination (bench_update_verify, 4 threads)
# against "xargs -P4 sha256sum" and "xargs -P4 openssl dgst -sha256" on the
# same files of a generated installation, page cache warm, best of BENCH_RUNS.
# The peers get the files in batches of BENCH_BATCH per process, so all four
# processes stay busy. One row for BENCH_VERIFY_FILES files, then one for each
# count of BENCH_VERIFY_SCALES, all of the same bytes, so the growth with the
# file count shows. Targets: at most 0.65x the openssl time and at most 0.33x
# the sha256sum time.
#
# Usage: bench/update_verify_bench.sh [path/to/bench_update_verify]
# Settings (environment): BENCH_VERIFY_FILES (5000), BENCH_VERIFY_MB (1024),
# BENCH_VERIFY_SCALES ("10000 30000 100000"), BENCH_RUNS (3), BENCH_BATCH (64),
# BENCH_TMPDIR (the system's temp dir).
# A quick run: BENCH_VERIFY_FILES=2000 BENCH_VERIFY_MB=200 BENCH_VERIFY_SCALES= BENCH_RUNS=1
set -euo pipefail

megabytes=${BENCH_VERIFY_MB:-1024}
counts=$(printf '%s\n' "${BENCH_VERIFY_FILES:-5000}" ${BENCH_VERIFY_SCALES-10000 30000 100000} | awk '!seen[$0]++')
runs=${BENCH_RUNS:-3}
batch=${BENCH_BATCH:-64}
threads=4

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
bench_workdir "${BENCH_TMPDIR:-${TMPDIR:-/tmp}}" update_verify_bench

# Every tool runs in the installation.
in_install() { (cd "$work/install" && "$@"); }

peers() { xargs -a "$work/files.list" -d '\n' -P "$threads" -n "$batch" "$@"; }

status=0
: >"$work/results"
for files in $counts; do
  rm -rf "$work/install"
  echo "Making an installation in $work: $files files, $megabytes MiB"
  "$ours" generate "$work/install" "$files" "$((megabytes * 1024 * 1024))" "$work/version.json"
  (cd "$work/install" && find Data -type f | sort) >"$work/files.list"

  # Warm the page cache so every tool reads from memory.
  (cd "$work/install" && xargs -a "$work/files.list" -d '\n' cat >/dev/null)

  t_ours=$(bench_best_seconds "$runs" "$work/ours.out" in_install "$ours" verify . "$work/version.json" "$threads")
  t_sum=$(bench_best_seconds "$runs" "$work/sum.out" in_install peers sha256sum)
  t_ssl=$(bench_best_seconds "$runs" "$work/ssl.out" in_install peers openssl dgst -sha256)
  echo "$files $t_ours $t_sum $t_ssl" >>"$work/results"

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

awk -v mib="$megabytes" -v t="$threads" -v batch="$batch" '
  BEGIN { printf "Verify of %d MiB, %d threads, best of runs, page cache warm; peers get %d files a process\n", mib, t, batch
          printf "  target: at most 0.65x the openssl time and 0.33x the sha256sum time\n" }
  { n = $1; a = $2; b = $3; c = $4
    printf "  %7d files: ours %7.3f s (%7.1f MiB/s)  sha256sum %7.3f s  openssl %7.3f s", n, a, mib / a, b, c
    printf "  ours/sha256sum %.2f %s  ours/openssl %.2f %s\n", a / b, (a / b <= 0.33 ? "met" : "MISSED"), a / c, (a / c <= 0.65 ? "met" : "MISSED") }' "$work/results"
exit "$status"
