#!/usr/bin/env bash
# Start-up of both clients in one run on one Xvfb display: from the program's
# start to its main window shown, less the splash's fixed pauses (5 × 600 ms +
# 1,100 ms), RUNS times each after one warm-up run: the Qt client (release
# build) and vantrel.exe installed under wine. Prints one line per client for
# bench/RESULTS.md. Each wine run starts wine's server anew.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cmake --preset release >/dev/null
cmake --build --preset release --target vantrel >/dev/null
installer=$(ls build/windows/Vantrel-*-win64.exe 2>/dev/null | head -1)
[ -n "$installer" ] || { echo "build the Windows installer first: cmake --build --preset windows"; exit 1; }

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data QT_QPA_PLATFORM=xcb
display=$((200 + RANDOM % 600))
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display"
trap 'wineserver -k >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
timeout 300 wineboot -i >/dev/null 2>&1
timeout 120 wine "$installer" /S
for _ in $(seq 1 120); do [ -f "$WINEPREFIX/drive_c/Program Files/Vantrel/vantrel.exe" ] && break; sleep 0.5; done

main_window_shown() {
  local window
  for window in $(xdotool search --onlyvisible --name '^Vantrel$' 2>/dev/null); do
    [ "$(xdotool getwindowgeometry "$window" 2>/dev/null | grep -o '[0-9]*x[0-9]*$')" = 702x384 ] && return 0
  done
  return 1
}
once() {  # COMMAND...: prints the milliseconds to the main window, less the fixed pauses
  local start end pid
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 2000); do main_window_shown && break; sleep 0.01; done
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # Killing wine's launcher leaves the Windows process: end them all, so each
  # run starts wine's server afresh as a user's first start of the day does.
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w 2>/dev/null || true
  echo $(((end - start) / 1000000 - 4100))
}
measure() {  # LABEL COMMAND...
  local label=$1 times=()
  shift
  once "$@" >/dev/null  # warm-up
  for _ in $(seq 1 "$runs"); do times+=("$(once "$@")"); done
  printf '%-26s %s ms (runs: %s)\n' "$label" "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")" "${times[*]}"
}
measure "Qt client (Linux)" build/release/src/qt/vantrel
measure "vantrel.exe under wine" wine "C:\\Program Files\\Vantrel\\vantrel.exe"
