#!/usr/bin/env bash
# The Windows client as a user gets it: the installer run silently in a fresh
# wine prefix, the installed vantrel.exe on its own Xvfb display against
# vantrel-service on a free 127.0.0.1 port with the test catalogue, the run
# button clicked as a user would, then what reached the service, what the
# registry holds and what the browser was given; last, the uninstaller. Every
# wait is bounded.
set -euo pipefail
source_dir=$1
service=$2
windows_build=$3
linux_inventory=${4:-}
source "$(dirname "$0")/wine_client_lib.sh"

timeout 120 wine "$installer" /S || fail "the silent install failed"
installed=$WINEPREFIX/drive_c/Program\ Files/Vantrel
exe="$installed/vantrel.exe"
[ -f "$exe" ] && [ -f "$installed/vantrel-inventory.exe" ] || fail "the installer put no programs in Program Files\\Vantrel"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantrel'
entry=$(timeout 30 wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
for value in DisplayName DisplayVersion Publisher UninstallString DisplayIcon; do
  grep -q "$value" <<<"$entry" || fail "the Add/Remove Programs entry has no $value"
done
ls "$WINEPREFIX"/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Vantrel/Vantrel.lnk >/dev/null 2>&1 || \
  fail "no Start-menu shortcut"
echo "ok: installed silently, with its shortcut and its Add/Remove Programs entry"
start_service --port 0
timeout 60 wine reg import "$source_dir/tests/fixtures/catalogue_machine.reg" >/dev/null 2>&1

# A first run, not a member: the fixture's devices reach the service, the
# GUID is saved in the registry and the results page is opened.
start_client "$site"
# The layout is the Qt client's: the same places show the same colours (at 96 dpi).
if command -v import >/dev/null; then
  sleep 1
  import -window "$window" "$work/window.png"
  pixel() { convert "$work/window.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
  [ "$(pixel 5 50)" = 5DB331 ] || fail "the action band is not where the Qt client has it ($(pixel 5 50))"
  [ "$(pixel 300 300)" = 6C8ECE ] || fail "the body is not where the Qt client has it ($(pixel 300 300))"
  [ "$(pixel 560 140)" = 416CBE ] || fail "the member panel is not where the Qt client has it ($(pixel 560 140))"
  echo "ok: the main window's layout and colours are the Qt client's"
fi
click 104 68  # btnAnalyze
wait_for_lines "$work/opened.txt" 1 || fail "no results page was opened"
guid=$(setting GUID)
[ ${#guid} -eq 38 ] || fail "no GUID saved under HKCU\\Software\\Vantrel\\Startup (got '$guid')"
grep -q "/UserCatch.asp?guid=" "$work/opened.txt" || fail "the opened address is not the results page: $(cat "$work/opened.txt")"
python3 - "$site" "$guid" <<'PY' || fail "the service's results do not list the fixture's devices"
import json, sys, urllib.parse, urllib.request
site, guid = sys.argv[1], sys.argv[2]
with urllib.request.urlopen(f"{site}/results.json?guid={urllib.parse.quote(guid)}", timeout=10) as answer:
    results = json.load(answer)
# The fixture's devices, among wine's own; the phone's catalogue lines name its
# ADB interface, which has no driver, and not the composite device above it.
statuses = {(d["vendor"], d["product"], d["hasDriver"]): d["status"] for d in results["devices"]}
expected = {("1AF4", "1000", True): "update-available", ("1B36", "0002", True): "up-to-date",
            ("18D1", "4EE2", True): "not-in-catalogue", ("18D1", "4EE2", False): "driver-available",
            ("0ABC", "1DEF", True): "not-in-catalogue"}
assert all(statuses.get(key) == status for key, status in expected.items()), statuses
PY
echo "ok: a run uploads, saves $guid and opens its results"
let_run_end

# The Linux client posts the same list for an export of the same registry.
if [ -n "$linux_inventory" ]; then
  timeout 60 wine regedit /E "Z:$work/hklm.reg" HKEY_LOCAL_MACHINE
  mkdir -p "$work/linux-config"
  XDG_CONFIG_HOME=$work/linux-config VANTREL_SITE_URL=$site timeout 60 "$linux_inventory" --reg "$work/hklm.reg" --upload \
    >/dev/null || fail "the Linux client's upload failed"
  python3 - "$work/service.db" <<'PY' || fail "the Windows and Linux clients sent different lists"
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
windows, linux = [row[0] for row in db.execute("SELECT id FROM submissions ORDER BY id")][-2:]
def sent(submission):
    os = db.execute("SELECT os FROM submissions WHERE id = ?", (submission,)).fetchone()
    devices = db.execute("SELECT entry, name, maker, vendor, product, driver_version, driver_date, class, "
                         "class_description, bus FROM devices WHERE submission_id = ? ORDER BY entry", (submission,))
    return os, devices.fetchall()
assert sent(windows) == sent(linux), (sent(windows), sent(linux))
assert len(sent(windows)[1]) >= 4
PY
  echo "ok: the same list from the Linux client for an export of the same registry"
fi

# A member, from the keyboard alone: the focus is back on "Run Vantrel" after
# the run; Tab to the options, an arrow to "yes", Tab to the user name, type,
# Tab to the password, type, and Enter runs.
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --delay 150 Tab Left Tab
xdotool type --delay 20 "member one"
xdotool key --delay 150 Tab
xdotool type --delay 20 "s3cret pw"
xdotool key Return
wait_for_lines "$work/opened.txt" 2 || fail "the member's run from the keyboard opened no results page"
[ "$(timeout 30 wine reg query 'HKCU\Software\Vantrel\Startup' /v UN 2>/dev/null | tr -d '\r' | grep -c 'member one')" = 1 ] || \
  fail "the user name is not saved"
pwd_value=$(setting PWD)
[[ $pwd_value == vantrel-dpapi:* ]] || fail "the password is not stored protected: '$pwd_value'"
timeout 30 wine reg query 'HKCU\Software\Vantrel\Startup' | grep -q 's3cret' && fail "the password is in the clear"
[ "$(setting GUID)" = "$guid" ] || fail "the known install got a new GUID"
let_run_end
stop_client
echo "ok: a member's run from the keyboard alone; the credentials are saved, the password protected"

# The next start restores them: a run without typing sends them again.
start_client "$site"
click 104 68
wait_for_lines "$work/opened.txt" 3 || fail "the restored member's run opened no results page"
let_run_end
python3 - "$work/service.db" <<'PY' || fail "the restored credentials were not sent"
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("SELECT login, username FROM submissions ORDER BY id").fetchall()
assert rows[-1] == (1, "member one"), rows
PY
# The links from the keyboard: Shift+Tab from "Run Vantrel" wraps round to the
# last link, "Become a Member?"; once more, "Forgot Your Password?".
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --delay 150 shift+Tab Return
wait_for_lines "$work/opened.txt" 4 || fail "Enter on the focused link \"Become a Member?\" opened nothing"
xdotool key --delay 150 shift+Tab space
wait_for_lines "$work/opened.txt" 5 || fail "Space on the focused link \"Forgot Your Password?\" opened nothing"
tail -2 "$work/opened.txt" | head -1 | grep -q "/Join.asp" || fail "the member link opened $(tail -2 "$work/opened.txt" | head -1)"
tail -1 "$work/opened.txt" | grep -q "/Password.asp" || fail "the password link opened $(tail -1 "$work/opened.txt")"
echo "ok: the links are reached with the keyboard and open their pages"
stop_client
echo "ok: the member option and credentials come back at the next start"

# No service: the failure message box, and the GUID stays.
start_client "http://127.0.0.1:9"
click 104 68
expect_failure_box "the service does not answer"
[ "$(setting GUID)" = "$guid" ] || fail "a failed transfer changed the saved GUID"
stop_client
echo "ok: no service, a message box, the GUID kept"

# An upgrade over an older build, into a folder chosen with /D=: one Add/Remove
# Programs entry, the new version's; the older files gone; the user's settings kept.
timeout 30 wine reg add "$uninstall_key" /v DisplayVersion /t REG_SZ /d 5.2.0 /f >/dev/null 2>&1
timeout 120 wine "$installer" /S '/D=C:\VantrelUpgraded' || fail "the upgrade failed"
upgraded=$WINEPREFIX/drive_c/VantrelUpgraded
for _ in $(seq 1 120); do  # the older build's uninstaller runs first: at most 60 s
  [ -f "$upgraded/vantrel.exe" ] && [ ! -e "$exe" ] && break
  sleep 0.5
done
[ -f "$upgraded/vantrel.exe" ] || fail "/D= did not choose the folder"
[ ! -e "$exe" ] || fail "the upgrade left the older build's vantrel.exe"
entries=$(timeout 30 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | tr -d '\r' | grep -ci vantrel || true)
[ "$entries" = 1 ] || fail "$entries Add/Remove Programs entries after the upgrade"
new_version=$(basename "$installer" | sed 's/^Vantrel-\(.*\)-win64\.exe$/\1/')
timeout 30 wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "REG_SZ *$new_version$" || \
  fail "the entry does not show the new version $new_version"
[ "$(setting GUID)" = "$guid" ] || fail "the upgrade lost the user's saved GUID"
echo "ok: an upgrade into a folder of the user's choice leaves one entry, version $new_version, and the settings"
exe=$upgraded/vantrel.exe

# The uninstaller removes the programs and the Add/Remove Programs entry, and
# keeps the user's settings.
timeout 120 wine "C:\\VantrelUpgraded\\Uninstall.exe" /S || fail "the silent uninstall failed"
for _ in $(seq 1 120); do  # it runs on from a copy of itself: at most 60 s
  [ ! -e "$exe" ] && ! timeout 30 wine reg query "$uninstall_key" >/dev/null 2>&1 && break
  sleep 0.5
done
[ ! -e "$exe" ] || fail "the uninstaller left vantrel.exe"
timeout 30 wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstaller left the Add/Remove Programs entry"
[ "$(setting GUID)" = "$guid" ] || fail "the uninstaller removed the user's settings"
echo "ok: uninstalled, files and entry gone, the user's settings kept"
