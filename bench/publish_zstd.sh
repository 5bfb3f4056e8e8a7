#!/usr/bin/env bash
# The publisher's compressed copies and zstd patches, each measured against
# its peer in the same run, the bytes counted by a local nginx as it sends
# them while build/bin/patcher-cli installs or updates:
#  (a) delta  one file of PUBLISH_ZSTD_BYTES (256 MiB), 6 blocks in 10 random,
#             the others text-like; v2 has 5 % of it rewritten in scattered
#             64 KiB blocks and 1 MiB inserted. v1 is installed, v2 published
#             with --deltas 1, then the update: bytes sent against the new
#             bytes (target <= 1.05) and against the whole raw file (what the
#             update cost before); beside them the bytes of the cheapest forms
#             the manifest lists (what a launcher that decodes them fetches);
#  (b) patch  the patch of (a) made alone with the publisher's zstd arguments:
#             time and peak memory per 256 MiB (targets <= 180 s, <= 1.2 GB),
#             and the whole publication of v2 (compressed copy included);
#  (c) mixed  a fresh install of a release of text-like, already compressed
#             and random files: bytes sent against the sum of the files'
#             `zstd -19` sizes (target <= 1.02).
# Environment: BUILD_DIR (default build), PUBLISH_ZSTD_PARTS ("delta mixed";
# delta includes patch), PUBLISH_ZSTD_BYTES (268435456),
# PUBLISH_ZSTD_MIXED_BYTES (67108864). A quick run:
# PUBLISH_ZSTD_BYTES=33554432 PUBLISH_ZSTD_MIXED_BYTES=16777216
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench_name=publish_zstd
source "$here/lib/bench_common.sh"
build=${BUILD_DIR:-$here/../build}
parts=${PUBLISH_ZSTD_PARTS:-delta mixed}
bytes=${PUBLISH_ZSTD_BYTES:-268435456}
mixed_bytes=${PUBLISH_ZSTD_MIXED_BYTES:-67108864}
cli=$build/bin/patcher-cli
publisher=$here/../tools/publish_release.py
data=$here/lib/zstd_bench_data.py
nginx_bin=${NGINX:-/usr/sbin/nginx}

bench_require 2 "$cli" "$nginx_bin" /usr/bin/time curl zstd python3
bench_workdir "${TMPDIR:-/tmp}" publish_zstd
has_part() { [[ " $parts " == *" $1 "* ]]; }

# One nginx server per site, logging "uri status bytes" of every answer.
port=$(bench_free_port)
mkdir -p "$work/site"
bench_nginx_start "$nginx_bin" "$work/nginx" 2 "http://127.0.0.1:$port/" "\
  log_format sent '\$uri \$status \$body_bytes_sent';
  default_type application/octet-stream;
  server { listen 127.0.0.1:$port; root $work/site; access_log $work/nginx/logs/sent.log sent; autoindex on; }"

# update DIR: patcher-cli updates DIR from the site; prints the bytes nginx
# sent for objects, then for everything.
update() {
  mkdir -p "$1"
  printf 'BaseUrl=http://127.0.0.1:%s/\n' "$port" > "$1/patcher.ini"
  : > "$work/nginx/logs/sent.log"
  "$cli" --dir "$1" update > "$work/cli.log" 2>&1 || { echo "$bench_name: the update failed:" >&2; cat "$work/cli.log" >&2; exit 1; }
  sleep 0.3  # nginx writes its log line after the response
  awk '$2 ~ /^20[06]$/ { all += $3; if ($1 ~ /^\/patch\/objects\//) objects += $3 }
       END { printf "%.0f %.0f\n", objects, all }' "$work/nginx/logs/sent.log"
}

: > "$work/results"
if has_part delta; then
  echo "publish_zstd: generating v1 and v2 of a file of $bytes bytes"
  mkdir -p "$work/v1/Data" "$work/v2/Data"
  new_bytes=$(python3 "$data" pair "$work/v1/Data/big.res" "$work/v2/Data/big.res" "$bytes")
  echo "publish_zstd: publishing v1 (raw only) and installing it"
  python3 "$publisher" "$work/v1" "$work/site" --version 1 --deltas 0 --no-compressed > /dev/null
  update "$work/install" > /dev/null
  cp "$work/site/patch/version.json" "$work/v1.json"

  echo "publish_zstd: publishing v2 with --deltas 1"
  /usr/bin/time -f "%e %M" -o "$work/publish.time" \
    python3 "$publisher" "$work/v2" "$work/site" --version 2 --deltas 1 | sed 's/^/  /'
  read -r publish_s publish_kib < "$work/publish.time"
  cheapest=$(python3 "$data" cheapest "$work/site/patch/version.json" "$work/v1.json")
  echo "publish_zstd: updating v1 to v2"
  read -r sent_objects sent_all < <(update "$work/install")
  cmp -s "$work/install/Data/big.res" "$work/v2/Data/big.res" || { echo "$bench_name: the updated file is wrong" >&2; exit 1; }
  echo "delta $bytes $new_bytes $(stat -c %s "$work/v2/Data/big.res") $sent_objects $sent_all $cheapest" >> "$work/results"

  echo "publish_zstd: making the patch alone with the publisher's arguments"
  args=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); from publisher import zstd_forms; print(" ".join(zstd_forms.PATCH_ARGS))' "$here/../tools")
  # shellcheck disable=SC2086
  /usr/bin/time -f "%e %M" -o "$work/patch.time" \
    zstd -q -f $args --patch-from="$work/v1/Data/big.res" "$work/v2/Data/big.res" -o "$work/patch.zst" 2>/dev/null
  read -r patch_s patch_kib < "$work/patch.time"
  echo "patch $bytes $patch_s $patch_kib $(stat -c %s "$work/patch.zst") $publish_s $publish_kib" >> "$work/results"
  rm -rf "$work/v1" "$work/v2" "$work/install" "$work/patch.zst" "$work/site"
  mkdir -p "$work/site"
fi

if has_part mixed; then
  echo "publish_zstd: generating and publishing a mixed release of $mixed_bytes bytes"
  python3 "$data" mixed "$work/mixed" "$mixed_bytes"
  python3 "$publisher" "$work/mixed" "$work/site" --version 1 | sed 's/^/  /'
  cheapest=$(python3 "$data" cheapest "$work/site/patch/version.json")
  echo "publish_zstd: the peer, zstd -19 of each file"
  peer=0
  while IFS= read -r -d '' file; do
    peer=$((peer + $(zstd -q -19 -c "$file" | wc -c)))
  done < <(find "$work/mixed" -type f -print0)
  echo "publish_zstd: installing it"
  read -r sent_objects sent_all < <(update "$work/mixed-install")
  diff -r -q "$work/mixed/Data" "$work/mixed-install/Data" > /dev/null ||
    { echo "$bench_name: the installed files are wrong" >&2; exit 1; }
  echo "mixed $mixed_bytes $peer $sent_objects $sent_all $cheapest" >> "$work/results"
fi

python3 - "$work/results" "$(nproc)" <<'PY'
import sys
rows = [line.split() for line in open(sys.argv[1])]
cores = int(sys.argv[2])
MB = 1e6
def verdict(ok): return "ok" if ok else "OVER TARGET"
print()
for row in rows:
    if row[0] == "delta":
        size, new, raw, objects, everything, cheapest = map(int, row[1:])
        print(f"(a) update v1 -> v2 of one file of {size / 2**20:.0f} MiB, --deltas 1 ({cores} cores)")
        print(f"    new bytes {new / MB:.2f} MB, whole file {raw / MB:.1f} MB")
        print(f"    sent by nginx: objects {objects / MB:.2f} MB (all answers {everything / MB:.2f} MB)")
        print(f"      sent/new = {objects / new:.3f} (target <= 1.05) {verdict(objects <= 1.05 * new)}"
              f"   sent/whole raw = {objects / raw:.3f}")
        print(f"    cheapest forms listed: {cheapest / MB:.2f} MB, cheapest/new = {cheapest / new:.3f}"
              f" {verdict(cheapest <= 1.05 * new)}   cheapest/whole raw = {cheapest / raw:.3f}")
    elif row[0] == "patch":
        size, seconds, kib, patch, publish_s, publish_kib = int(row[1]), float(row[2]), int(row[3]), \
            int(row[4]), float(row[5]), int(row[6])
        print(f"(b) patch creation alone, {size / 2**20:.0f} MiB: {seconds:.1f} s, peak {kib * 1024 / 1e9:.2f} GB,"
              f" patch {patch / MB:.2f} MB")
        if size == 2**28:
            print(f"    targets <= 180 s {verdict(seconds <= 180)}, <= 1.2 GB {verdict(kib * 1024 <= 1.2e9)}")
        else:
            print(f"    (the targets, <= 180 s and <= 1.2 GB, are for 256 MiB)")
        print(f"    the publication of v2 as a whole: {publish_s:.1f} s, peak of one process {publish_kib / 1024:.0f} MiB")
    elif row[0] == "mixed":
        size, peer, objects, everything, cheapest = map(int, row[1:])
        print(f"(c) fresh install of a mixed release of {size / 2**20:.0f} MiB (text-like, deflated, random)")
        print(f"    zstd -19 of each file: {peer / MB:.2f} MB   sent by nginx: objects {objects / MB:.2f} MB"
              f" (all answers {everything / MB:.2f} MB)")
        print(f"      sent/zstd = {objects / peer:.3f} (target <= 1.02) {verdict(objects <= 1.02 * peer)}")
        print(f"    cheapest forms listed: {cheapest / MB:.2f} MB, cheapest/zstd = {cheapest / peer:.3f}"
              f" {verdict(cheapest <= 1.02 * peer)}")
PY
