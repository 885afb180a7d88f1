#!/usr/bin/env bash
# The Windows build under wine against the Linux build: a reg-file fixture is
# imported into a fresh wine registry, vantrel-inventory.exe reads that live
# registry through the Win32 calls, and the Linux build reads an export of the
# same registry with --reg. The two hardware lists must be the same. Then the
# Win32 seam checks run against wine's registry and services.
set -euo pipefail
source_dir=$1
linux_inventory=$2
windows_build=$3
service=${4:-}
windows_inventory=$windows_build/src/tools/vantrel-inventory.exe
checks=$windows_build/tests/windows/vantrel-win32-checks.exe
if [ ! -f "$windows_inventory" ] || ! command -v wine >/dev/null; then
  echo "no Windows build or no wine: skipped (cmake --preset windows && cmake --build --preset windows)"
  exit 77
fi

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
timeout 300 wineboot -i >/dev/null 2>&1

timeout 60 wine reg import "$source_dir/tests/fixtures/all_classes.reg" >/dev/null
timeout 60 wine "$windows_inventory" | tr -d '\r' > "$work/windows.txt"
timeout 60 wine regedit /E "Z:$work/hklm.reg" HKEY_LOCAL_MACHINE
"$linux_inventory" --reg "$work/hklm.reg" > "$work/linux.txt"

if ! diff "$work/windows.txt" "$work/linux.txt"; then
  echo "the Windows and Linux builds disagree on the same registry"
  exit 1
fi
for device in "Example Display device" "Example Modem device" "Example HIDClass device"; do
  grep -q "$device" "$work/windows.txt" || { echo "missing the imported $device"; exit 1; }
done
echo "same hardware list from both builds: $(grep -o 'DriverCount=[0-9-]*' "$work/windows.txt")"

# The upload checks talk to the stand-in service on a free 127.0.0.1 port.
if [ -n "$service" ]; then
  "$service" --port 0 --db "$work/service.db" > "$work/service.out" 2>&1 &
  service_pid=$!
  trap 'kill $service_pid 2>/dev/null || true; wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  for _ in $(seq 1 100); do  # at most 10 s
    grep -q "listening on" "$work/service.out" 2>/dev/null && break
    sleep 0.1
  done
  export VANTREL_SITE_URL=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/service.out")
fi
timeout 120 wine "$checks" | tr -d '\r'
