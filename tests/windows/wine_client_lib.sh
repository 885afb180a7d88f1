# Shared by the wine client tests: a fresh wine prefix on its own Xvfb display,
# with XDG folders of its own so that no browser installed on the machine takes
# the results address from the test's $BROWSER; the client started, clicked
# and stopped as a user would. Every wait is bounded. Source it after setting
# `windows_build`; it sets `work`, `installer` and `fail`.
for tool in wine Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
installer=$(ls "$windows_build"/Vantrel-*-win64.exe 2>/dev/null | head -1)
[ -n "$installer" ] || { echo "no Windows build: skipped (cmake --preset windows && cmake --build --preset windows)"; exit 77; }

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$work/xdg/config" "$work/xdg/data" "$work/xdg/config-dirs" "$work/xdg/data-dirs"
export XDG_CONFIG_HOME=$work/xdg/config XDG_DATA_HOME=$work/xdg/data
export XDG_CONFIG_DIRS=$work/xdg/config-dirs XDG_DATA_DIRS=$work/xdg/data-dirs
display=$((200 + RANDOM % 600))
Xvfb ":$display" -screen 0 "${screen:-1024x768x24}" -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
service_pid=
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

timeout 300 wineboot -i >/dev/null 2>&1

# wine hands ShellExecute's web addresses to xdg-open, which runs $BROWSER.
printf '#!/bin/sh\necho "$1" >> %s/opened.txt\n' "$work" > "$work/browser.sh"
chmod +x "$work/browser.sh"
touch "$work/opened.txt"

start_service() {  # OPTIONS...: sets service_pid and site (its first listener)
  "$service" --db "$work/service.db" --catalogue "$source_dir/tests/data/inf" "$@" >"$work/service.out" 2>"$work/service.err" &
  service_pid=$!
  for _ in $(seq 1 100); do grep -q "listening on" "$work/service.out" 2>/dev/null && break; sleep 0.1; done
  site=$(grep -o 'https\?://127.0.0.1:[0-9]*' "$work/service.out" | head -1) || fail "the service did not start"
}
stop_service() {
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  service_pid=
}

client_pid=
start_client() {  # [SITE]: without one, the client finds the service itself
  if [ $# -gt 0 ]; then
    VANTREL_SITE_URL=$1 VANTREL_SECURE_SITE_URL=$1 BROWSER=$work/browser.sh \
      wine "C:\\Program Files\\Vantrel\\vantrel.exe" >/dev/null 2>&1 &
  else
    BROWSER=$work/browser.sh wine "C:\\Program Files\\Vantrel\\vantrel.exe" >/dev/null 2>&1 &
  fi
  client_pid=$!
  # The main window exists, hidden, while the splash shows: wait until it is
  # mapped, or a click would land on the splash. At most 60 s: wine's start
  # and the splash's four seconds.
  for _ in $(seq 1 120); do
    window=$(xdotool search --onlyvisible --name '^Vantrel$' 2>/dev/null | tail -1) && [ -n "$window" ] && \
      [ "$(xdotool getwindowgeometry "$window" | grep -o '[0-9]*x[0-9]*$')" = 702x384 ] && return 0
    sleep 0.5
  done
  fail "the main window did not open"
}
stop_client() {
  kill "$client_pid" 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null || true
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }  # in the client area, pixels at 96 dpi
# The answer comes at step 70; the run goes on to 100 and pauses 3 s before
# the button takes clicks again.
let_run_end() { sleep 8; }
wait_for_lines() {  # FILE COUNT
  for _ in $(seq 1 120); do
    [ "$(wc -l < "$1")" -ge "$2" ] && return 0
    sleep 0.5
  done
  return 1
}
setting() { timeout 30 wine reg query 'HKCU\Software\Vantrel\Startup' /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n {print $3}'; }
# The failure message box: a second visible top-level window named Vantrel.
expect_failure_box() {  # WHAT
  for _ in $(seq 1 120); do  # the run's ten seconds, then the failed connection
    [ "$(xdotool search --onlyvisible --name '^Vantrel$' 2>/dev/null | wc -l)" -ge 2 ] && return 0
    sleep 0.5
  done
  fail "no message box when $1"
}
