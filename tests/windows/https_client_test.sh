#!/usr/bin/env bash
# The Windows client pointed at an HTTPS service the way an administrator
# does it: the installer run silently with /SITE= and /SECURESITE=, the
# service's private CA trusted in the machine's store of the test's own wine
# prefix (never the host's). The run then uploads, saves its GUID and opens
# the results page with no environment to help it; a certificate it cannot
# trust, or plain HTTP to the TLS port, ends in the failure message with the
# GUID kept.
set -euo pipefail
source_dir=$1
service=$2
windows_build=$3
source "$(dirname "$0")/wine_client_lib.sh"
trust_ca=$windows_build/tests/windows/vantrel-trust-ca.exe
[ -f "$trust_ca" ] || { echo "no vantrel-trust-ca.exe: skipped"; exit 77; }

bash "$source_dir/tests/end_to_end/make_test_ca.sh" "$work/ca"
serve() {  # CERTIFICATE: a fresh service over TLS; sets port
  [ -n "$service_pid" ] && stop_service
  start_service --tls-listen 127.0.0.1:0 --tls-cert "$work/ca/$1.pem" --tls-key "$work/ca/$1.key"
  port=${site##*:}
}
serve server
https_site=https://localhost:$port

timeout 120 wine "$installer" /S "/SITE=$https_site" "/SECURESITE=$https_site" || fail "the silent install failed"
machine() { timeout 30 wine reg query 'HKLM\Software\Vantrel' /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n {print $3}'; }
[ "$(machine SiteUrl)" = "$https_site" ] || fail "/SITE= did not reach HKLM\\Software\\Vantrel (got '$(machine SiteUrl)')"
[ "$(machine SecureSiteUrl)" = "$https_site" ] || fail "/SECURESITE= did not reach HKLM\\Software\\Vantrel"
echo "ok: the installer wrote SiteUrl and SecureSiteUrl"
timeout 60 wine reg import "$source_dir/tests/fixtures/catalogue_machine.reg" >/dev/null 2>&1

# Before the CA is trusted the service's certificate is unknown: no upload.
start_client
click 104 68
expect_failure_box "the certificate's CA is unknown"
[ -z "$(setting GUID)" ] || fail "a GUID was saved though nothing was uploaded"
stop_client
echo "ok: an unknown CA, the failure message and nothing saved"

timeout 60 wine "$trust_ca" "Z:$work/ca/ca.pem" || fail "the test CA could not be trusted in the prefix"
start_client
click 104 68
wait_for_lines "$work/opened.txt" 1 || fail "no results page was opened over HTTPS"
guid=$(setting GUID)
[ ${#guid} -eq 38 ] || fail "no GUID saved (got '$guid')"
grep -q "^$https_site/UserCatch.asp?guid=" "$work/opened.txt" || fail "the opened address is not the HTTPS results page: $(cat "$work/opened.txt")"
python3 - "$work/service.db" "$guid" <<'PY' || fail "the upload is not in the service's database"
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM submissions WHERE guid = ?", (sys.argv[2],)).fetchone()
assert rows[0] == 1, rows
PY
let_run_end
stop_client
echo "ok: over HTTPS to the site the installer set, $guid saved and its results opened"

# What the client must not trust, each against a service of its own.
refuse() {  # WHAT SITE
  start_client "$2"
  click 104 68
  expect_failure_box "$1"
  [ "$(setting GUID)" = "$guid" ] || fail "$1 changed the saved GUID"
  stop_client
  echo "ok: $1, the failure message and the GUID kept"
}
refuse "plain HTTP to the TLS port" "http://localhost:$port"
serve misnamed
refuse "a certificate for another name" "https://localhost:$port"
serve expired
refuse "an expired certificate" "https://localhost:$port"
serve stranger
refuse "a CA nobody trusts" "https://localhost:$port"
