# Sourced: a Wine prefix of its own on a virtual X display of its own, and the installer driven
# through setup_answer.exe. Needs WORK (a folder to use) and HELPER (setup_answer.exe) set.

# The X server on a display number it picks itself, and the prefix made with that display.
session_start() {
  rm -rf "$WORK"
  mkdir -p "$WORK"
  export WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  xvfb_pid=$!
  trap session_stop EXIT
  local i
  for i in $(seq 100); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
  done
  [ -s "$WORK/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$(head -1 "$WORK/display")
  wineboot -i >/dev/null 2>&1
  # The caller's changes to the new prefix (drives, settings), seen by the prefix's next start.
  if declare -F session_prepare >/dev/null; then session_prepare; fi
  wineserver -w
  # One Wine server for the session: every later start is quick.
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1 </dev/null
}

session_stop() {
  wineserver -k 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
}

# run_setup FOLDER "ARGUMENTS" STEP...: OMKSetup.exe of FOLDER started there, its boxes answered by
# the helper's STEPs. Sets setup_status (the installer's exit code as the shell sees it: 255 for -1)
# and answer_status (the helper's: 0 when every box matched).
run_setup() {
  local folder=$1 arguments=$2
  shift 2
  local out=$WORK/answer.out
  : >"$out"
  wine "$HELPER" "$@" >"$out" 2>&1 </dev/null &
  local helper=$! i
  for i in $(seq 300); do
    grep -q '^ready' "$out" && break
    kill -0 "$helper" 2>/dev/null || break
    sleep 0.1
  done
  setup_status=0
  # shellcheck disable=SC2086
  (cd "$folder" && timeout 180 wine ./OMKSetup.exe $arguments </dev/null >/dev/null 2>&1) || setup_status=$?
  answer_status=0
  wait "$helper" || answer_status=$?
  tr -d '\r' <"$out" | grep -v '^ready' | sed 's/^/  /' || true
}
