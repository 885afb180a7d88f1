#!/usr/bin/env bash
# The main window moved between monitors of different DPI under wine: started
# at 96 dpi and sent WM_DPICHANGED for 144 and 192 dpi as Windows sends it, its
# client area must take the new size and look as it does when started at that
# DPI (wine's LogPixels): fonts, controls and artwork drawn anew, not stretched.
set -euo pipefail
source_dir=$1
windows_build=$2
screen=2048x1536x24  # room for the window at 192 dpi
source "$(dirname "$0")/wine_client_lib.sh"
check=$windows_build/tests/windows/vantrel-dpi-check.exe
[ -f "$check" ] || { echo "no $check: skipped"; exit 77; }
command -v compare >/dev/null || { echo "no ImageMagick: skipped"; exit 77; }

set_dpi() {
  for key in 'HKCU\Control Panel\Desktop' 'HKCC\Software\Fonts'; do
    timeout 30 wine reg add "$key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  done
  timeout 30 wineserver -w || true
}
client_size() {  # OUT.bmp [NEW-DPI]: prints WIDTHxHEIGHT
  timeout 120 wine "$check" "Z:$1" "${@:2}" 2>/dev/null | tr -d '\r' | grep -o '[0-9]*x[0-9]*$'
}

set_dpi 96
[ "$(client_size "$work/at96.bmp")" = 702x384 ] || fail "at 96 dpi the client area is not 702x384"
for dpi in 144 192; do
  expected=$((702 * dpi / 96))x$((384 * dpi / 96))
  set_dpi 96
  moved=$(client_size "$work/moved$dpi.bmp" "$dpi")
  set_dpi "$dpi"
  native=$(client_size "$work/native$dpi.bmp")
  [ "$native" = "$expected" ] || fail "started at $dpi dpi the client area is $native, not $expected"
  [ "$moved" = "$expected" ] || fail "moved from 96 to $dpi dpi the client area is $moved, not $expected"
  pixels=$((${expected%x*} * ${expected#*x}))
  differing=$(compare -metric AE -fuzz 8% "$work/moved$dpi.bmp" "$work/native$dpi.bmp" null: 2>&1 || true)
  differing=${differing%%.*}
  if [ -n "${VANTREL_TEST_ARTIFACTS:-}" ]; then  # to look at
    mkdir -p "$VANTREL_TEST_ARTIFACTS"
    cp "$work/moved$dpi.bmp" "$work/native$dpi.bmp" "$VANTREL_TEST_ARTIFACTS/"
  fi
  [ "$differing" -le $((pixels / 200)) ] || \
    fail "moved to $dpi dpi the window differs from one started there in $differing of $pixels pixels"
  echo "ok: moved from 96 to $dpi dpi, $moved, as drawn at $dpi dpi ($differing pixels differ)"
done
