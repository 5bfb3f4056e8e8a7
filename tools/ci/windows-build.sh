#!/usr/bin/env bash
# The Windows build: installs the mingw-w64 toolchain and Wine, builds
# GoogleTest, libzip and libzstd for Windows from Debian's own sources, cross-compiles
# the whole project into build-windows/ and runs its tests under Wine, with a
# TLS front on Linux for the tests that need TLS (tools/ci/windows/tls_front.py).
#   bash tools/ci/windows-build.sh          build and test
#   bash tools/ci/windows-build.sh --build  build only
# PATCHER_WINDOWS_BUILD names another build folder (default build-windows/).
# PATCHER_WINDOWS_TLS=0 runs without the TLS front: the TLS tests skip themselves.
# Signing the release programs (Authenticode, README "Signing the Windows
# release"): PATCHER_SIGN_CERTIFICATE and PATCHER_SIGN_KEY name the operator's
# certificate chain and private key, PATCHER_SIGN_PASSWORD_FILE the file with
# the key's password, PATCHER_SIGN_TIMESTAMP_URL a time-stamp server; unset,
# the programs are not signed.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${PATCHER_WINDOWS_BUILD:-$root/build-windows}
mkdir -p "$build" && build=$(cd "$build" && pwd)
deps=$build/deps
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)
mode=${1:-test}

step() { printf '\n==== windows: %s ====\n' "$*"; }
started=$(date +%s)

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev
          cmake ninja-build googletest python3 zstd openssl osslsigncode xvfb x11-utils imagemagick)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

mkdir -p "$deps"
cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$prefix" -DPATCHER_WINDOWS_PREFIX="$prefix")

# GoogleTest is not packaged for mingw-w64: built from Debian's source package.
if [ ! -f "$deps/googletest.done" ]; then
  step "GoogleTest for Windows"
  cmake -S /usr/src/googletest -B "$deps/googletest-build" "${cross[@]}" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=OFF > "$deps/googletest.log"
  cmake --build "$deps/googletest-build" -j "$jobs" --target install >> "$deps/googletest.log"
  touch "$deps/googletest.done"
fi

# Debian's source package $1 of the running suite into $deps/$1-src; the
# deb-src entry exists only while the source is fetched.
fetch_debian_source() {
  local name=$1
  . /etc/os-release
  srclist=/etc/apt/sources.list.d/patcher-windows-deb-src.sources
  lists=$deps/apt-lists
  remove_srclist() { rm -f "$srclist"; }
  trap remove_srclist EXIT
  # The same mirror the machine's own binary packages come from.
  mirror=$(awk -v suite="$VERSION_CODENAME" '
      /^URIs:/ { uris = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite && uris != "") { print uris; exit } }
    ' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  if [ -z "$mirror" ]; then
    mirror=$(awk -v suite="$VERSION_CODENAME" '$1 == "deb" && $3 == suite { print $2; exit }' \
      /etc/apt/sources.list 2>/dev/null || true)
  fi
  [ -n "$mirror" ] || { echo "windows-build: no Debian mirror for $VERSION_CODENAME in the apt sources" >&2; exit 1; }
  cat > "$srclist" <<SRC
Types: deb-src
URIs: $mirror
Suites: $VERSION_CODENAME
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  # A list directory of our own, so the machine's package lists stay as they were.
  mkdir -p "$lists/partial"
  aptopts=(-o Dir::State::Lists="$lists" -o Dir::Etc::SourceList=/dev/null
           -o Dir::Etc::SourceParts=/dev/null -o Dir::Etc::SourceList="$srclist")
  apt-get "${aptopts[@]}" update -qq
  rm -rf "$deps/$name-src" && mkdir -p "$deps/$name-src"
  (cd "$deps/$name-src" && apt-get "${aptopts[@]}" source -qq "$name" > "$deps/$name.log" 2>&1)
  remove_srclist
  trap - EXIT
}

if [ ! -f "$deps/libzip.done" ]; then
  step "libzip for Windows"
  fetch_debian_source libzip
  src=$(find "$deps/libzip-src" -mindepth 1 -maxdepth 1 -type d -name 'libzip-*' | head -1)
  cmake -S "$src" -B "$deps/libzip-build" "${cross[@]}" -DBUILD_SHARED_LIBS=OFF \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DBUILD_OSSFUZZ=OFF >> "$deps/libzip.log"
  cmake --build "$deps/libzip-build" -j "$jobs" --target install >> "$deps/libzip.log"
  touch "$deps/libzip.done"
fi

# libzstd (the decoder of compressed files and patches) the same way, static
# and single-threaded: the launcher only decodes.
if [ ! -f "$deps/libzstd.done" ]; then
  step "libzstd for Windows"
  fetch_debian_source libzstd
  src=$(find "$deps/libzstd-src" -mindepth 1 -maxdepth 1 -type d -name 'libzstd-*' | head -1)
  cmake -S "$src/build/cmake" -B "$deps/libzstd-build" "${cross[@]}" -DZSTD_BUILD_SHARED=OFF \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF \
    -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF >> "$deps/libzstd.log"
  cmake --build "$deps/libzstd-build" -j "$jobs" --target install >> "$deps/libzstd.log"
  touch "$deps/libzstd.done"
fi

# The WebView2 SDK (header and loader) from NuGet by package name, at the
# version pinned in tools/ci/windows/webview2-sdk.csproj. The project is
# restored from a copy in the build folder, so nothing lands in the tree.
sdk_project=$root/tools/ci/windows/webview2-sdk.csproj
webview2_version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' "$sdk_project")
[ -n "$webview2_version" ] || { echo "windows-build: no Microsoft.Web.WebView2 version in $sdk_project" >&2; exit 1; }
webview2_sdk=$deps/nuget/microsoft.web.webview2/$webview2_version
if [ ! -f "$webview2_sdk/build/native/include/WebView2.h" ]; then
  step "WebView2 SDK $webview2_version from NuGet"
  command -v dotnet > /dev/null || { echo "windows-build: the .NET SDK (dotnet) is needed to restore the WebView2 SDK" >&2; exit 1; }
  mkdir -p "$deps/webview2-restore"
  cp "$sdk_project" "$deps/webview2-restore/webview2-sdk.csproj"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$deps/webview2-restore/webview2-sdk.csproj" --packages "$deps/nuget" > "$deps/webview2.log" 2>&1 \
    || { cat "$deps/webview2.log" >&2; echo "windows-build: the WebView2 SDK could not be restored" >&2; exit 1; }
fi

export WINEPREFIX=$build/wineprefix PATCHER_WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

step "configure and build"
cmake -S "$root" -B "$build" "${cross[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPATCHER_WERROR=ON \
  -DPATCHER_WEBVIEW2_SDK="$webview2_sdk/build/native" \
  -DPATCHER_SIGN_CERTIFICATE="${PATCHER_SIGN_CERTIFICATE:-}" -DPATCHER_SIGN_KEY="${PATCHER_SIGN_KEY:-}" \
  -DPATCHER_SIGN_PASSWORD_FILE="${PATCHER_SIGN_PASSWORD_FILE:-}" \
  -DPATCHER_SIGN_TIMESTAMP_URL="${PATCHER_SIGN_TIMESTAMP_URL:-}" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tools/ci/windows/wine-run.sh" > "$build/configure.log"
cmake --build "$build" -j "$jobs"
# What a player gets: bin/ holds the release alone, its programs stripped and
# importing only KnownDLLs (cmake/check_release_folder.cmake).
step "release folder"
ctest --test-dir "$build" -R '^ReleaseFolder\.HoldsOnly' --output-on-failure > "$build/release-check.log" \
  || { cat "$build/release-check.log" >&2; exit 1; }
ls -l "$build/bin"
[ "$mode" = "--build" ] && exit 0

# A virtual display for the windows of the tests and the screenshot. Wine reads
# the screen's size when the prefix is made, so the prefix is made on it.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp > "$build/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
front_pid=
stop_front() {
  if [ -n "$front_pid" ]; then kill "$front_pid" 2>/dev/null || true; wait "$front_pid" 2>/dev/null || true; fi
  front_pid=
}
cleanup() {
  stop_front
  wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "Wine prefix"
  wineboot --init > "$build/wineboot.log" 2>&1 || true
  wineserver -w
fi

# One wine server for the whole run (-p: it stays when the programs end), so
# each test program does not start its own.
step "tests under Wine"
# A server left on this prefix by a hand run would refuse the new one.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p
# The first program of a session starts Wine's own services, and its first
# window call the desktop process, which keeps that program's standard streams
# for the rest of the session. Started here alone, on no stream of CTest's, so
# the tests neither race them nor wait for a stream the desktop holds open.
wine "$build/test-bin/test_windows.exe" --gtest_filter='DisplayInfoWindows.*' < /dev/null > /dev/null 2>&1 || true
# The TLS front: certificates and TLS for the test programs' plain in-process
# servers (no OpenSSL for Windows here). Its control port reaches the programs
# through the environment; it ends with this run (or, at the latest, its limit).
unset PATCHER_TLS_FRONT_PORT
if [ "${PATCHER_WINDOWS_TLS:-1}" = 1 ]; then
  front=$build/tls-front
  rm -rf "$front" && mkdir -p "$front"
  python3 "$root/tools/ci/windows/tls_front.py" --dir "$front/certificates" --port-file "$front/port" \
    --parent $$ --max-seconds 7200 > "$front/front.log" 2>&1 &
  front_pid=$!
  for _ in $(seq 100); do [ -s "$front/port" ] && break; sleep 0.1; done
  [ -s "$front/port" ] || { echo "windows-build: the TLS front did not start (see $front/front.log)" >&2; exit 1; }
  PATCHER_TLS_FRONT_PORT=$(cat "$front/port")
  export PATCHER_TLS_FRONT_PORT
fi
# Wine now and then fails a test program's start (it ends at once with no output
# at all, or, under load, never gets going); a failed test is run once more,
# alone, and only a second failure counts. The first failure stays in the log
# above. No test here takes a minute, so a start that hangs is cut at two.
if ! ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 120; then
  step "running the failed tests once more"
  ctest --test-dir "$build" --rerun-failed --output-on-failure --timeout 600
fi
stop_front
unset PATCHER_TLS_FRONT_PORT

step "screenshot of Patcher.exe"
bash "$root/tools/ci/windows/screenshot.sh" "$build/bin/Patcher.exe" "$build/test-output/patcher-window.png"

cleanup
trap - EXIT
step "done in $(( $(date +%s) - started )) s"
