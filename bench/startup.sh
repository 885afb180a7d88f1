#!/usr/bin/env bash
# Start-up of both clients in one run on one Xvfb display: from the program's
# start to its main window shown, less the splash's fixed pauses (5 × 600 ms +
# 1,100 ms), RUNS times each after one warm-up run: the Qt client (release
# build) and vantrel.exe installed under wine. Prints one line per client for
# bench/RESULTS.md. Each wine run starts wine's server anew.
#
# Then the pause a user sees at step 70 of the run, where the hardware list is
# read, encoded and sent and the results page opened: from the click on "Run
# Vantrel" to the browser started, less the 70 fixed steps of 101 ms, against
# vantrel-service on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cmake --preset release >/dev/null
cmake --build --preset release --target vantrel vantrel-service >/dev/null
installer=$(ls build/windows/Vantrel-*-win64.exe 2>/dev/null | head -1)
[ -n "$installer" ] || { echo "build the Windows installer first: cmake --build --preset windows"; exit 1; }

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$work/config" "$work/data" "$work/config-dirs" "$work/data-dirs"
# Folders of its own, so that no browser installed on the machine takes the results page from $BROWSER.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data QT_QPA_PLATFORM=xcb
export XDG_CONFIG_DIRS=$work/config-dirs XDG_DATA_DIRS=$work/data-dirs
display=$((200 + RANDOM % 600))
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display"
service=
trap 'wineserver -k >/dev/null 2>&1 || true; kill $xvfb $service 2>/dev/null || true; rm -rf "$work"' EXIT
timeout 300 wineboot -i >/dev/null 2>&1
timeout 120 wine "$installer" /S
for _ in $(seq 1 120); do [ -f "$WINEPREFIX/drive_c/Program Files/Vantrel/vantrel.exe" ] && break; sleep 0.5; done
# wine returns before the installer ends: a first start beside it is not a user's first start.
timeout 120 wineserver -w || true

main_window_shown() {  # sets `window`
  for window in $(xdotool search --onlyvisible --name '^Vantrel$' 2>/dev/null); do
    [ "$(xdotool getwindowgeometry "$window" 2>/dev/null | grep -o '[0-9]*x[0-9]*$')" = 702x384 ] && return 0
  done
  return 1
}
stop_all() {  # PID
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  # Killing wine's launcher leaves the Windows process: end them all, so each
  # run starts wine's server afresh as a user's first start of the day does.
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w 2>/dev/null || true
}
once() {  # COMMAND...: prints the milliseconds to the main window, less the fixed pauses
  local start end pid shown=
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 2000); do main_window_shown && { shown=1; break; }; sleep 0.01; done
  end=$(date +%s%N)
  [ -n "$shown" ] || xdotool search --onlyvisible --name . getwindowname %@ >&2 || true  # what showed instead
  stop_all "$pid"
  if [ -n "$shown" ]; then echo $(((end - start) / 1000000 - 4100)); else echo "never"; fi
}
step_70() {  # COMMAND...: prints the milliseconds from the click to the browser, less the 70 steps
  local start pid opened=
  : >"$work/opened.txt"
  VANTREL_SITE_URL=$site VANTREL_SECURE_SITE_URL=$site BROWSER=$work/browser.sh "$@" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 2000); do main_window_shown && break; sleep 0.01; done
  sleep 1  # the window settled; found again, as a toolkit may have made it anew
  for _ in $(seq 1 100); do main_window_shown && break; sleep 0.1; done
  start=$(date +%s%N)
  xdotool mousemove --window "$window" 100 68 click 1 2>/dev/null  # "Run Vantrel"
  for _ in $(seq 1 3000); do [ -s "$work/opened.txt" ] && { opened=$(cut -d' ' -f1 "$work/opened.txt"); break; }; sleep 0.01; done
  sleep 4  # the run's end, so that the next start finds no run half done
  stop_all "$pid"
  if [ -n "$opened" ]; then echo $(((opened - start) / 1000000 - 70 * 101)); else echo "never"; fi
}
measure() {  # LABEL KIND COMMAND...
  local label=$1 kind=$2 times=()
  shift 2
  "$kind" "$@" >/dev/null  # warm-up
  for _ in $(seq 1 "$runs"); do times+=("$("$kind" "$@")"); done
  printf '%-34s %s ms (runs: %s)\n' "$label" "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")" "${times[*]}"
}
measure "Qt client (Linux)" once build/release/src/qt/vantrel
measure "vantrel.exe under wine" once wine "C:\\Program Files\\Vantrel\\vantrel.exe"

build/release/service/vantrel-service --port 0 --db "$work/service.db" --catalogue tests/data/inf >"$work/service.out" 2>&1 &
service=$!
for _ in $(seq 1 100); do grep -q "listening on" "$work/service.out" && break; sleep 0.1; done
site=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/service.out" | head -1)
printf '#!/bin/sh\necho "$(date +%%s%%N) $1" >> %s/opened.txt\n' "$work" >"$work/browser.sh"
chmod +x "$work/browser.sh"
measure "step 70, Qt client (Linux)" step_70 build/release/src/qt/vantrel
measure "step 70, vantrel.exe under wine" step_70 wine "C:\\Program Files\\Vantrel\\vantrel.exe"
