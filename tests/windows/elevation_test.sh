#!/usr/bin/env bash
# What Windows reads from the programs' embedded manifests before it starts
# them (wine has no elevation to try): the installer asks for an
# administrator, the program runs as the user who starts it.
set -euo pipefail
windows_build=$1
installer=$(ls "$windows_build"/Vantrel-*-win64.exe 2>/dev/null | head -1)
program=$windows_build/src/win32/vantrel.exe
[ -n "$installer" ] && [ -f "$program" ] || { echo "no Windows build: skipped"; exit 77; }
level() { grep -a -o 'requestedExecutionLevel level="[A-Za-z]*"' "$1" | sort -u; }
[ "$(level "$installer")" = 'requestedExecutionLevel level="requireAdministrator"' ] || \
  { echo "FAIL: the installer does not ask for elevation: $(level "$installer")"; exit 1; }
[ "$(level "$program")" = 'requestedExecutionLevel level="asInvoker"' ] || \
  { echo "FAIL: vantrel.exe does not run as the invoker: $(level "$program")"; exit 1; }
echo "ok: the installer asks for elevation; vantrel.exe runs as the invoker"
