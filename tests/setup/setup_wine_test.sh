#!/usr/bin/env bash
# OMKSetup.exe under Wine: installation from the distribution folder, its edge cases and removal,
# each case one run of the installer with its message boxes answered by setup_answer.exe.
# Usage: setup_wine_test.sh DIST_DIR SETUP_ANSWER_EXE WORK_DIR
set -uo pipefail
DIST=$1 HELPER=$2 WORK=$3
. "$(dirname "$0")/wine_session.sh"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_run() {  # expect_run CASE EXIT_STATUS
  [ "$setup_status" -eq "$2" ] || fail "$1: the installer exited with $setup_status, expected $2"
  [ "$answer_status" -eq 0 ] || fail "$1: the message boxes were not as expected (helper status $answer_status)"
}
reg_value() {  # reg_value KEY NAME: the value's text (NAME empty: the key's default), empty when missing
  local query=(/ve)
  [ -n "$2" ] && query=(/v "$2")
  wine reg query "$1" "${query[@]}" 2>/dev/null | tr -d '\r' | LC_ALL=C sed -n 's/^ .* REG_SZ *//p' | head -1
}
reg_has_key() { wine reg query "$1" >/dev/null 2>&1; }

# A removable drive E:, so the installed control has a medium to list.
session_prepare() {
  mkdir -p "$WORK/removable"
  ln -sfn "$WORK/removable" "$WINEPREFIX/dosdevices/e:"
  wine reg add 'HKLM\Software\Wine\Drives' /v e: /d floppy /f >/dev/null 2>&1
}
session_start
dist=$WORK/dist
cp -r "$DIST" "$dist"
# A nested configuration folder: copied recursively, and kept by the removal.
mkdir -p "$dist/config/nested"
echo "nested=1" >"$dist/config/nested/extra.cfg"
libraries=$(cd "$dist/dll" && ls)
[ -n "$libraries" ] || { echo "no libraries in $DIST/dll"; exit 1; }

home="$WINEPREFIX/drive_c/Program Files/Brennic/Ommica"
win_home='C:\Program Files\Brennic\Ommica'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ommica'
plugin_key='HKLM\SOFTWARE\MozillaPlugins\@brennic.example/npOMKPlugin'
control_key='HKCR\CLSID\{8988A0F0-8F6C-4A81-A6F3-EE4D0D058F29}'
progid_key='HKCR\OMKActiveX.OMKCtrl'
plugins=$(cd "$dist/dll" && ls OMKActiveX.dll npOMKPlugin.dll)
# The page's first call, made by a script host on the control the installation registered.
cat >"$WORK/media.js" <<'SCRIPT'
var control = new ActiveXObject("OMKActiveX.OMKCtrl");
WScript.Echo("media[" + control.getMediaList(0) + "]");
SCRIPT

check_installed() {  # check_installed CASE
  local name
  for name in $libraries; do
    cmp -s "$dist/dll/$name" "$home/dll/$name" || fail "$1: dll\\$name not installed"
  done
  cmp -s "$dist/OMKSetup.exe" "$home/OMKSetup.exe" || fail "$1: OMKSetup.exe not installed"
  diff -r "$dist/config" "$home/config" >/dev/null || fail "$1: config differs from the distribution's"
  [ "$(reg_value "$uninstall_key" DisplayName)" = "Ommica" ] || fail "$1: DisplayName"
  local command
  command=$(reg_value "$uninstall_key" UninstallString)
  [ "$command" = "\"$win_home\\OMKSetup.exe\" -ui" ] || fail "$1: UninstallString is [$command]"
  local plugin
  plugin=$(reg_value "$plugin_key" Path)
  [ "$plugin" = "$win_home\\dll\\npOMKPlugin.dll" ] || fail "$1: the plug-in registered [$plugin]"
  local server
  server=$(reg_value "$control_key\\InprocServer32" "")
  [ "$server" = "$win_home\\dll\\OMKActiveX.dll" ] || fail "$1: the control registered [$server]"
  reg_has_key "$progid_key" || fail "$1: the control's ProgID is missing"
}

check_removed() {  # check_removed CASE: what removal deletes is gone, what it keeps is there
  [ ! -e "$home/dll" ] || fail "$1: dll folder left: $(ls "$home/dll" | tr '\n' ' ')"
  [ -z "$(find "$home/config" -maxdepth 1 -type f 2>/dev/null)" ] || fail "$1: configuration files left"
  [ -f "$home/config/nested/extra.cfg" ] || fail "$1: the nested configuration folder was removed"
  [ -f "$home/OMKSetup.exe" ] || fail "$1: the program file was removed"
  ! reg_has_key "$uninstall_key" || fail "$1: the uninstall entry is still there"
  ! reg_has_key "$control_key" || fail "$1: the control's class is still registered"
  ! reg_has_key "$progid_key" || fail "$1: the control's ProgID is still registered"
  [ -n "$(reg_value "$plugin_key" Path)" ] || fail "$1: the plug-in's registration was removed"
}

echo "case: started from a folder without dll"
mkdir -p "$WORK/bare"
cp "$dist/OMKSetup.exe" "$WORK/bare/"
run_setup "$WORK/bare" "" 22:ok
expect_run "no dll folder" 255
[ ! -e "$WINEPREFIX/drive_c/Program Files/Brennic" ] || fail "no dll folder: a folder was made"

echo "case: a folder that cannot be made"
touch "$WINEPREFIX/drive_c/Program Files/Brennic"
# The installation is undone: the plug-ins, not installed yet, cannot be loaded for unregistering.
steps=(dialog:3:11 17:ok:Brennic)
for name in $plugins; do steps+=(19:ok); done
run_setup "$dist" "" "${steps[@]}"
expect_run "folder not made" 255
rm "$WINEPREFIX/drive_c/Program Files/Brennic"

echo "case: installation"
run_setup "$dist" "" dialog:9:77 9:ok
expect_run "installation" 0
check_installed "installation"
media=$(wine cscript //nologo "Z:${WORK//\//\\}\\media.js" 2>"$WORK/cscript.err" </dev/null | tr -d '\r')
# E: the removable drive, Z: Wine's drive for the host's root, a fixed drive other than the system's.
[ "$media" = $'media[E:\\\t\nZ:\\\t\n]' ] || fail "installation: the control answered [$media]"

echo "case: removal declined"
run_setup "$home" "-ui" 1:no
expect_run "removal declined" 0
check_installed "removal declined"

echo "case: second installation over read-only configuration"
echo "changed=1" >"$home/config/ommica.cfg"
echo "changed=1" >"$home/config/nested/extra.cfg"
chmod a-w "$home/config/ommica.cfg" "$home/config/nested/extra.cfg"
run_setup "$dist" "" 9:ok
expect_run "over read-only configuration" 0
check_installed "over read-only configuration"
# Wine keeps a read-only attribute as the file's missing write permission.
[ -z "$(find "$home/config" -type f ! -perm -u+w)" ] || fail "over read-only configuration: read-only files left"

echo "case: a library held open by another process"
run_setup "$dist" "" "hold:$win_home\\dll\\OMKCore.dll" dialog:4:22 "21:ok:$win_home\\dll\\OMKCore.dll" dialog:9:77 9:ok
expect_run "library held open" 0
check_installed "library held open"

echo "case: a distribution without its configuration folder"
bare_config=$WORK/no-config
mkdir -p "$bare_config"
cp -r "$dist/dll" "$dist/OMKSetup.exe" "$bare_config/"
# The missing folder is named and the installation goes on; the installed configuration stays.
run_setup "$bare_config" "" dialog:6:33 "10005:ok:Z:${bare_config//\//\\}\\config\\*.*" 9:ok
expect_run "no configuration folder" 0
check_installed "no configuration folder"

echo "case: removal through the uninstall entry's command"
wine "$HELPER" 1:yes dialog:15:66 15:ok >"$WORK/answer.out" 2>&1 </dev/null &
helper=$!
# Wine's own list of installed programs runs the recorded command and waits for it.
timeout 180 wine uninstaller --remove Ommica >/dev/null 2>&1 </dev/null || fail "uninstaller: status $?"
wait "$helper" || fail "removal: the message boxes were not as expected"
tr -d '\r' <"$WORK/answer.out" | grep -v '^ready' | sed 's/^/  /'
check_removed "removal"

echo "case: installation cancelled at a failed copy"
run_setup "$dist" "" "hold:$win_home\\OMKSetup.exe" dialog:4:22 "21:cancel:$win_home\\OMKSetup.exe"
expect_run "cancelled" 255
check_removed "cancelled"

echo "case: removal with a plug-in library already deleted"
run_setup "$dist" "" 9:ok
expect_run "installation before removal" 0
rm "$home/dll/npOMKPlugin.dll"
run_setup "$home" "-ui" 1:yes dialog:12:33 19:ok dialog:15:66 23:ok
expect_run "removal with a plug-in missing" 0
check_removed "removal with a plug-in missing"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all cases passed"
