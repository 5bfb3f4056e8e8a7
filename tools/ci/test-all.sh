#!/usr/bin/env bash
# The project's whole test run, from a fresh Debian 12 machine (as root) to a
# verdict: installs the packages, checks the C++ files' format, builds, runs the C++ suite, runs it again under
# AddressSanitizer + UndefinedBehaviorSanitizer (built with clang, so both
# compilers see the code warning-free), fuzzes the JSON parser briefly, runs
# the page tests in headless Chromium, then cross-compiles the Windows programs
# and runs their tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
jobs=$(nproc)

bash tools/ci/install-deps.sh

step() { printf '\n==== %s ====\n' "$*"; }

step "format (clang-format)"
bash tools/ci/check-format.sh

step "build (g++)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPATCHER_WERROR=ON
cmake --build build -j "$jobs"

step "tests (g++)"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

step "build (clang, address and undefined-behaviour sanitizers)"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DPATCHER_SANITIZE=ON -DPATCHER_WERROR=ON
cmake --build build-asan -j "$jobs"

step "tests (sanitizers)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$root/tests/support/lsan.supp \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900

if [ -f tests/fuzz/run.sh ]; then
  step "fuzz (JSON parser)"
  bash tests/fuzz/run.sh "$root/build-fuzz"
fi

if [ -f tests/page/run.sh ]; then
  step "page tests (headless Chromium)"
  bash tests/page/run.sh
fi

step "Windows build (mingw-w64) and its tests under Wine"
bash tools/ci/windows-build.sh

step "all tests passed"
