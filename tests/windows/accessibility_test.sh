#!/usr/bin/env bash
# What a screen reader finds in the main window under wine: every control
# that takes the focus is named as a sighted user reads it.
set -euo pipefail
source_dir=$1
windows_build=$2
source "$(dirname "$0")/wine_client_lib.sh"
check=$windows_build/tests/windows/vantrel-accessibility-check.exe
[ -f "$check" ] || { echo "no $check: skipped"; exit 77; }
timeout 120 wine "$check" 2>/dev/null | tr -d '\r' | tee "$work/names.txt"
grep -q '^ok: ' "$work/names.txt" || fail "the check ran no case"
! grep -q '^FAIL' "$work/names.txt" || fail "a control is unnamed or misnamed"
echo "ok: every control that takes the focus is named"
