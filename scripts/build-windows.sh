#!/usr/bin/env bash
# Builds the Windows edition with mingw-w64: OpenSSL from Debian's source package and GoogleTest from
# Debian's googletest sources, each built once into a cache folder keyed by its version (outside
# the build tree, so neither a rebuild of the tree nor a fresh clone rebuilds them), then the tree.
# The distribution folder ends up in BUILD_DIR/dist and zipped in BUILD_DIR/Ommica-windows.zip.
# Usage: scripts/build-windows.sh [BUILD_DIR]   (default build/windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/windows}
# Absolute, so steps that change folder still find it.
mkdir -p "$build" && build=$(cd "$build" && pwd)
cache=${OMK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ommica/windows}
jobs=${OMK_JOBS:-$(nproc)}
host=x86_64-w64-mingw32

"$root/scripts/bootstrap.sh"
mkdir -p "$cache"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

# Source packages come from the archives the machine's apt sources already name: a deb-src twin of
# each deb822 source file that has none.
ensure_deb_src() {
  local known
  known=$(apt-cache showsrc openssl 2>/dev/null || true)
  if grep -q '^Package: openssl' <<<"$known"; then
    return
  fi
  local added=0 f twins=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    case "$f" in *ommica-deb-src.sources) continue ;; esac
    grep -q '^Types:.*deb-src' "$f" && continue
    twins+=$(sed 's/^Types: deb$/Types: deb-src/' "$f")$'\n\n'
    added=1
  done
  if [ "$added" -eq 1 ]; then
    printf '%s' "$twins" | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/ommica-deb-src.sources >/dev/null
  fi
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/ommica-deb-src.list >/dev/null
    added=1
  fi
  [ "$added" -eq 1 ] && "${sudo_cmd[@]}" apt-get update -qq
}

# The OpenSSL 3.0 that apt would hand out as source, built for Windows: shared libcrypto (one per
# process, shared by our DLLs) with the legacy provider built in (SEED, DES and RC4 keys need it), no
# engines or tests (only the libraries are built: no programs or docs).
build_openssl() {
  ensure_deb_src
  # The newest 3.0 the archive serves; a version the index names but the mirror no longer holds
  # gives way to the next.
  local versions version work="" fetched=""
  versions=$(apt-cache showsrc openssl | sed -n 's/^Version: //p' | grep '^3\.0\.' | sort -Vr | uniq)
  for version in $versions; do
    openssl_prefix="$cache/openssl-$version"
    [ -f "$openssl_prefix/.complete" ] && return
  done
  for version in $versions; do
    work="$cache/openssl-src-$version"
    rm -rf "$work"
    mkdir -p "$work"
    if (cd "$work" && apt-get source -qq "openssl=$version" >/dev/null 2>&1); then
      fetched=$version
      break
    fi
    rm -rf "$work"
  done
  if [ -z "$fetched" ]; then
    echo "build-windows: no OpenSSL 3.0 source package could be fetched" >&2
    exit 1
  fi
  openssl_prefix="$cache/openssl-$fetched"
  rm -rf "$openssl_prefix"
  local src
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*' | head -1)
  echo "build-windows: building OpenSSL $fetched for Windows once, into $openssl_prefix"
  if ! (
    cd "$src"
    ./Configure mingw64 --cross-compile-prefix="$host-" --prefix="$openssl_prefix" --libdir=lib \
      shared no-module no-engine no-tests no-ui-console no-comp -O2
    make -j"$jobs" build_libs
    make install_dev
  ) >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    exit 1
  fi
  rm -rf "$work"
  touch "$openssl_prefix/.complete"
}

# GoogleTest and GoogleMock from Debian's googletest sources, cross-built as static libraries.
build_googletest() {
  local version
  version=$(dpkg-query -W -f='${Version}' googletest)
  gtest_prefix="$cache/googletest-$version"
  [ -f "$gtest_prefix/.complete" ] && return
  local work="$cache/googletest-build-$version"
  rm -rf "$work" "$gtest_prefix"
  echo "build-windows: building GoogleTest $version for Windows once, into $gtest_prefix"
  cmake -S /usr/src/googletest -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$gtest_prefix" \
    -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work" --parallel "$jobs" >/dev/null
  cmake --install "$work" >/dev/null
  rm -rf "$work"
  touch "$gtest_prefix/.complete"
}

build_openssl
build_googletest
[ -n "${OMK_WINDOWS_DEPS_ONLY:-}" ] && exit 0

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# With a Linux build beside it (OMK_LINUX_BUILD_DIR), the edition trusts that build's relay root,
# and the tests between the editions run against its relay.
linux_options=()
if [ -n "${OMK_LINUX_BUILD_DIR:-}" ] && [ -f "$OMK_LINUX_BUILD_DIR/relay-pki/root.pem" ]; then
  linux_options=(-DOMK_LINUX_BUILD_DIR="$OMK_LINUX_BUILD_DIR" -DOMK_RELAY_ROOT_CERT="$OMK_LINUX_BUILD_DIR/relay-pki/root.pem")
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOMK_TESTS=ON "${linux_options[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  "-DOMK_WINDOWS_PREFIXES=$openssl_prefix;$gtest_prefix" -DOPENSSL_ROOT_DIR="$openssl_prefix" \
  "${launcher[@]}"
cmake --build "$build" --parallel "$jobs" ${OMK_WINDOWS_TARGETS:+--target $OMK_WINDOWS_TARGETS}

# The distribution folder (dll/, config/, OMKSetup.exe; the build's target omk_distribution) as one
# zip, made afresh so nothing of an earlier copy list stays in it.
if [ -f "$build/dist/OMKSetup.exe" ]; then
  rm -f "$build/Ommica-windows.zip"
  (cd "$build/dist" && zip -qr "$build/Ommica-windows.zip" OMKSetup.exe dll config)
  echo "build-windows: distribution $build/dist, zipped into $build/Ommica-windows.zip"
fi
