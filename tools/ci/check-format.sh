#!/usr/bin/env bash
# Fails when a C++ file of ours is not as clang-format (Debian 12's, version 14)
# writes it, and names the files. _Common/ is shared with the game client and
# keeps its own form.
#   bash tools/ci/check-format.sh          check
#   bash tools/ci/check-format.sh --fix    rewrite the files in place
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing (apt-get install clang-format)" >&2; exit 1; }
mapfile -t files < <(git ls-files 'Patcher/*.cpp' 'Patcher/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
unformatted=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "check-format: not formatted (bash tools/ci/check-format.sh --fix):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
