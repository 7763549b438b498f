#!/usr/bin/env bash
# Installs the Debian packages that building and testing Ommica need, only those that are missing.
set -euo pipefail

packages=(
  # build
  g++ make cmake ninja-build pkg-config
  libssl-dev openssl
  # the relay server: HTTP(S), its stores
  libmicrohttpd-dev libsqlite3-dev libhiredis-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3
  # the browser bridge's tests: headless Chromium driven through chromedriver, with a Korean font
  # for the names on their screenshots
  chromium chromium-driver python3-selenium fonts-nanum
  # real peers and independent answers used by the tests
  gnutls-bin libgnutls28-dev rhash iproute2 util-linux redis-server
  # the exported names of the shared libraries (nm)
  binutils
  # the Windows edition: the cross compiler, its resource compiler and objdump, Debian's source of
  # OpenSSL unpacked by dpkg-source, Wine to run the tests, a Korean locale for code page 949
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools dpkg-dev wine wine64 locales
  # the ActiveX control's type library: the COM interfaces' IDL files that widl imports, iconv
  libwine-dev libc-bin
  # its distribution's zip, and the virtual display the installer's tests run on
  zip xvfb
  # the Debian packages: CPack's dependency scan, the relay unit's sandbox check, its system user
  dpkg-dev file systemd adduser
)
if [ -n "${OMK_EXTRA_PACKAGES:-}" ]; then
  read -r -a extra <<<"$OMK_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
