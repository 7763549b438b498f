#!/usr/bin/env bash
# The Debian packages, as an administrator meets them: built by CPack from a release build, installed
# with apt-get, the installed programs run (a certificate moved through the installed relay, started
# by hand with its installed configuration), then purged, with what is left listed. Needs root; the
# machine is left as it was found, apart from Debian packages apt-get pulled in.
# Usage: scripts/test-packages.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OMK_PACKAGE_BUILD_DIR:-$root/build/package}

if [ "$(id -u)" -ne 0 ]; then
  echo "test-packages: needs root (apt-get install, the relay's system user)" >&2
  exit 1
fi
if dpkg -s ommica >/dev/null 2>&1 || dpkg -s omk-relay >/dev/null 2>&1 || getent passwd omk-relay >/dev/null ||
  [ -e /var/lib/omk-relay ]; then
  echo "test-packages: ommica or omk-relay is installed here already; this test installs and purges them" >&2
  exit 1
fi

"$root/scripts/bootstrap.sh"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Only what the packages hold (and the test-certificate generator) is built. OMK_PACKAGE_CMAKE_ARGS
# adds settings (-DCMAKE_BUILD_TYPE=Debug -DOMK_SANITIZE=ON: the test build's objects, from the cache).
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMK_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "${launcher[@]}" ${OMK_PACKAGE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target ommica ommica-agent omk-surrogate omk-relay omk-fixture \
  omkplatform npOMKPlugin OMKCore VortaAcIO_shared VortaAcCrypto_shared VortaAcPKI_shared VortaAcSSL_shared
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
client=$(ls "$build"/ommica_*.deb)
server=$(ls "$build"/omk-relay_*.deb)

work=$(mktemp -d "${TMPDIR:-/tmp}/ommica-packages-XXXXXX")
chmod 0755 "$work"
relay_pid=
finish() {
  if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; fi
  if dpkg -s ommica >/dev/null 2>&1 || dpkg -s omk-relay >/dev/null 2>&1; then
    apt-get purge -y -qq ommica omk-relay >/dev/null 2>&1 || true
  fi
  rm -rf /var/lib/omk-relay "$work"
  if getent passwd omk-relay >/dev/null; then deluser --quiet --system omk-relay >/dev/null 2>&1 || true; fi
  if getent group omk-relay >/dev/null; then delgroup --quiet --system omk-relay >/dev/null 2>&1 || true; fi
}
trap finish EXIT
step() { printf '\n== %s\n' "$*"; }
# shellcheck source=relay-port.sh
. "$root/scripts/relay-port.sh"
fail() {
  echo "test-packages: $*" >&2
  exit 1
}

step "1. The packages"
for deb in "$client" "$server"; do
  dpkg-deb -f "$deb" Package Version Architecture Depends
  dpkg-deb -c "$deb" | awk '{print "   " $1 " " $2 " " $6}'
done

step "2. apt-get install: nothing but these two and packages of the Debian archive"
apt-get install -s "$client" "$server" | sed -n 's/^Inst \([^ ]*\).*/\1/p' >"$work/pulled"
while read -r name; do
  case $name in ommica | omk-relay) continue ;; esac
  apt-cache show "$name" >/dev/null 2>&1 || fail "$name is not a Debian package"
  echo "   from the archive: $name"
done <"$work/pulled"
echo "   $(wc -l <"$work/pulled") packages in all"
apt-get install -y -qq "$client" "$server" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  fail "apt-get install failed"
}
dpkg -L ommica omk-relay | while read -r path; do if [ -f "$path" ]; then echo "$path"; fi; done | sort >"$work/installed"
cat "$work/installed"

step "3. The installed programs"
# Every installed program and library finds each library it needs, ours through its RPATH in its
# package's folder: libomkplatform.so, the one platform layer of the process, above all. (A release
# build of the relay may call nothing of the platform layer and then does not link it.)
while read -r path; do
  file -b "$path" | grep -q '^ELF' || continue
  deps=$(ldd "$path") || fail "ldd failed on $path"
  if printf '%s\n' "$deps" | grep -q 'not found'; then
    printf '%s\n' "$deps" >&2
    fail "$path: a library is not found"
  fi
  platform=$(printf '%s\n' "$deps" | sed -n 's/^[[:space:]]*libomkplatform\.so => \([^ ]*\).*/\1/p')
  if [ -n "$platform" ]; then platform=$(realpath "$platform"); fi
  case $path in
  */libomkplatform.so) continue ;;
  /usr/bin/omk-relay) [ -z "$platform" ] || [ "$platform" = /usr/lib/omk-relay/libomkplatform.so ] || fail "$path finds libomkplatform.so at '$platform'" ;;
  *) [ "$platform" = /usr/lib/ommica/libomkplatform.so ] || fail "$path finds libomkplatform.so at '$platform'" ;;
  esac
  echo "   $path: libomkplatform.so => ${platform:-(not linked)}"
done <"$work/installed"
omk-relay --version
ommica --help >/dev/null && echo "ommica --help: ok"
ommica-agent --help >/dev/null && echo "ommica-agent --help: ok"
getent passwd omk-relay
exposure=$(systemd-analyze security --offline=true /usr/lib/systemd/system/omk-relay.service 2>/dev/null |
  sed -n 's/.*Overall exposure level for omk-relay.service: \([0-9.]*\).*/\1/p')
echo "systemd-analyze security: exposure $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' || fail "the relay's unit is exposed above 2.0"

step "4. The installed relay, started by hand with the installed configuration"
# The credential of this build's development PKI, issued by the root the installed client embeds.
install -o omk-relay -g omk-relay -m 0644 "$build/relay-pki/relay.pem" /var/lib/omk-relay/relay.pem
install -o omk-relay -g omk-relay -m 0600 "$build/relay-pki/relay.key" /var/lib/omk-relay/relay.key
ls -la /var/lib/omk-relay
setpriv --reuid omk-relay --regid omk-relay --init-groups omk-relay --config /etc/omk-relay/relay.conf --listen 127.0.0.1:0 2>"$work/relay.log" &
relay_pid=$!
port=$(relay_port "$work/relay.log" "$relay_pid")
[ -n "$port" ] || {
  cat "$work/relay.log" >&2
  fail "the installed relay did not start"
}
relay=http://127.0.0.1:$port
[ "$(stat -c '%U %a' /var/lib/omk-relay/relay.pepper)" = "omk-relay 600" ] || fail "no pepper of the relay's own"
echo "relay: $relay; made at first start: $(stat -c '%n %U %a' /var/lib/omk-relay/relay.pepper)"

step "5. A certificate moved by the installed ommica, without OMMICA_INSTALL_DIR"
unset OMMICA_INSTALL_DIR OMMICA_SURROGATE
make_machine() {
  mkdir -p "$1/drive_c" "$1/drive_e"
  printf '[windows]\nversion = 6.1\nuser = %s\nintegrity = medium\nelevation = accept\n[drives]\nC = fixed, %s\nE = removable, %s\nauto = no\n' \
    "$2" "$1/drive_c" "$1/drive_e" >"$1/machine.conf"
}
first=$work/first
second=$work/second
make_machine "$first" kim
make_machine "$second" lee
password='a1234567!'
OMMICA_HOME=$first "$build/tools/omk-fixture/omk-fixture" --local --password "$password" >/dev/null
set_dir=$(find "$first/drive_c" -name signCert.der -printf '%h\n' | head -n 1)
upload() {
  printf '%s\n' "$password" | OMMICA_HOME=$first ommica upload --relay "$relay" "$set_dir" --password-stdin |
    sed -n 's/.*Authentication code: *\([0-9A-Za-z]*\).*/\1/p'
}
code=$(upload)
[ -n "$code" ] || fail "no authentication code"
OMMICA_HOME=$second ommica download --relay "$relay" --code "$code" --media 0
OMMICA_HOME=$second ommica list --media 0
# The configuration and tables came from /usr/share/ommica into the user's private folder.
find "$first" "$second" -name ommica.cfg | grep -q . || fail "the installed configuration was not provisioned"
# Below high integrity a save into a removable medium is elevated: the installed omk-surrogate does it.
code=$(upload)
printf 'getMediaList 1\nOMKPCDownload %s\nsetAuthenticateCodeAndMediaID %s 101\n' "$relay" "$code" >"$work/page"
out=$(OMMICA_HOME=$second ommica call --script "$work/page")
printf '%s\n' "$out"
[ "$(printf '%s\n' "$out" | tail -n 1)" = 0 ] || fail "the elevated save failed"
find "$second/drive_e" -name signPri.key | grep -q . || fail "nothing saved on the medium"
kill "$relay_pid"
wait "$relay_pid" 2>/dev/null || true
relay_pid=
cat "$work/relay.log"

step "6. apt-get purge: what is left of the installed files"
echo "the relay's data before:"
ls -la /var/lib/omk-relay
apt-get purge -y -qq ommica omk-relay >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  fail "apt-get purge failed"
}
left=$(
  while read -r path; do if [ -e "$path" ]; then echo "$path"; fi; done <"$work/installed"
  if [ -e /etc/omk-relay ]; then echo /etc/omk-relay; fi
)
[ -z "$left" ] || fail "left after the purge: $left"
echo "no installed file is left; the relay's data after:"
ls -la /var/lib/omk-relay
echo
echo "Done: installed, used and purged."
