#!/usr/bin/env bash
# Builds the JSON fuzz target with clang and runs it for about 30 s on a copy of
# the seed corpus. Exits non-zero when the fuzzer finds a crash, a sanitizer
# report, a broken round trip or a timeout.
#   bash tests/fuzz/run.sh [build-dir]     (default: <repo>/build-fuzz)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPATCHER_FUZZ=ON -DPATCHER_TESTS=OFF >/dev/null
cmake --build "$build" --target mini_json_fuzz

work="$(mktemp -d "${TMPDIR:-/tmp}/mini_json_fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$build/fuzz-artifacts"
cp "$here/corpus/mini_json/"* "$work/corpus/"

# Findings are kept in the build directory, outside the repository's sources.
"$build/test-bin/mini_json_fuzz" "$work/corpus" \
  -dict="$here/mini_json.dict" \
  -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/fuzz-artifacts/" -print_final_stats=1
echo "mini_json_fuzz: no finding in ${seconds} s"
