#!/usr/bin/env bash
# Signed Windows builds: a throwaway CA and code-signing certificate made
# here, a Windows build configured with them, and each signature (vantrel.exe,
# vantrel-inventory.exe, the installer, and the uninstaller the installer
# writes) checked by osslsigncode against that CA. An unsigned build stays
# unsigned.
set -euo pipefail
source_dir=$1
unsigned_build=$2
for tool in osslsigncode x86_64-w64-mingw32-g++ makensis wine; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
[ -f "$unsigned_build/src/win32/vantrel.exe" ] || { echo "no Windows build: skipped"; exit 77; }
work=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cd "$work"
cat >ca.cnf <<'CNF'
[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
[signer]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
CNF
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Vantrel test signing CA" \
  -config ca.cnf -extensions authority 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Vantrel Developers" 2>/dev/null
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile ca.cnf -extensions signer \
  -out signer.pem 2>/dev/null

verify() {  # FILE: osslsigncode exits non-zero unless every signature verifies
  osslsigncode verify -CAfile "$work/ca.pem" -in "$1" >"$work/verify.out" 2>&1 || \
    fail "$(basename "$1") does not verify: $(tail -3 "$work/verify.out")"
  echo "ok: $(basename "$1") is signed and verifies against the test CA"
}

if osslsigncode verify -CAfile "$work/ca.pem" -in "$unsigned_build/src/win32/vantrel.exe" >/dev/null 2>&1; then
  fail "the build without a certificate is signed"
fi
echo "ok: a build without a certificate stays unsigned"

cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVANTREL_SIGN_CERT="$work/signer.pem" -DVANTREL_SIGN_KEY="$work/signer.key" \
  >"$work/build.log" 2>&1 || fail "configure: $(tail -5 "$work/build.log")"
cmake --build "$work/build" --target installer >"$work/build.log" 2>&1 || fail "build: $(grep -m3 -iA3 'error' "$work/build.log")"
verify "$work/build/src/win32/vantrel.exe"
verify "$work/build/src/tools/vantrel-inventory.exe"
installer=$(ls "$work/build"/Vantrel-*-win64.exe)
verify "$installer"

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout 300 wineboot -i >/dev/null 2>&1
timeout 120 wine "$installer" /S || fail "the signed installer does not install"
verify "$WINEPREFIX/drive_c/Program Files/Vantrel/Uninstall.exe"
verify "$WINEPREFIX/drive_c/Program Files/Vantrel/vantrel.exe"
