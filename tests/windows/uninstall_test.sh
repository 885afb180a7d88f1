#!/usr/bin/env bash
# The uninstaller and the user's settings under wine: the interactive
# uninstaller asks whether to remove them, keeping them unless told to; a
# silent uninstall keeps them. Every wait is bounded.
set -euo pipefail
source_dir=$1
windows_build=$2
source "$(dirname "$0")/wine_client_lib.sh"
key='HKCU\Software\Vantrel\Startup'
program=$WINEPREFIX/drive_c/Program\ Files/Vantrel/vantrel.exe

install() {
  timeout 120 wine "$installer" /S || fail "the silent install failed"
  for _ in $(seq 1 120); do [ -f "$program" ] && return 0; sleep 0.5; done
  fail "the installer put no vantrel.exe in Program Files\\Vantrel"
}
save_settings() {
  timeout 30 wine reg add "$key" /v GUID /t REG_SZ /d '{00000000-1111-2222-3333-444444444444}' /f >/dev/null 2>&1
}
settings_kept() { timeout 30 wine reg query "$key" /v GUID >/dev/null 2>&1; }
windows_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }
wait_windows() {  # COUNT: until that many uninstaller windows show; prints the newest
  for _ in $(seq 1 120); do
    local found
    found=$(windows_named 'Vantrel.*Uninstall')
    [ "$(grep -c . <<<"$found")" -ge "$1" ] && { tail -1 <<<"$found"; return 0; }
    sleep 0.5
  done
  return 1
}
press() {  # WINDOW KEY
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key --window "$1" "$2"
}
# Its last page takes Return once its work is done: pressed until the window
# is gone, at most 60 s.
close_uninstaller() {
  for _ in $(seq 1 60); do
    local left
    left=$(windows_named 'Vantrel.*Uninstall' | tail -1)
    [ -z "$left" ] && return 0
    press "$left" Return
    sleep 1
  done
  fail "the uninstaller's window did not close"
}
uninstall_answering() {  # KEY: the answer given to the question about the settings
  [ -z "$(windows_named 'Vantrel.*Uninstall')" ] || fail "an uninstaller window is open already"
  wine "C:\\Program Files\\Vantrel\\Uninstall.exe" >/dev/null 2>&1 &
  page=$(wait_windows 1) || fail "the uninstaller showed no window"
  sleep 1  # mapped is not yet ready for keys
  press "$page" Return  # "Uninstall" on the confirmation page
  question=$(wait_windows 2) || fail "the uninstaller did not ask about the settings"
  press "$question" "$1"
  for _ in $(seq 1 120); do [ ! -e "$program" ] && break; sleep 0.5; done
  [ ! -e "$program" ] || fail "the uninstaller left vantrel.exe"
  close_uninstaller
}

install
save_settings
uninstall_answering Return  # the default: No
settings_kept || fail "the settings went though the user kept them"
echo "ok: the interactive uninstaller keeps the settings unless asked"

install
save_settings
uninstall_answering y
settings_kept && fail "the settings stayed though the user asked to remove them"
echo "ok: asked to, it removes them"
