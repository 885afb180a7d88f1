#!/usr/bin/env bash
# Builds the Debian packages, unpacks them into a scratch root and checks what
# each holds: the client's programs run from there, the service's unit passes
# systemd's own security review.
set -euo pipefail
bin_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$bin_dir" && cpack -G DEB -B "$scratch/out" >/dev/null)
client=$(find "$scratch/out" -maxdepth 1 -name 'vantrel_*.deb' | head -1)
service=$(find "$scratch/out" -maxdepth 1 -name 'vantrel-service_*.deb' | head -1)
[ -n "$client" ] || fail "no vantrel_<version>_<arch>.deb was built"
[ -n "$service" ] || fail "no vantrel-service_<version>_<arch>.deb was built"

depends() {  # DEB LIBRARY...
  local deb=$1 line
  line=$(dpkg-deb -f "$deb" Depends)
  echo "$(basename "$deb") Depends: $line"
  shift
  for library in "$@"; do grep -q "$library" <<<"$line" || fail "$(basename "$deb") lacks a dependency on $library"; done
}
depends "$client" libhivex0 libqt6widgets6 libsodium23
depends "$service" libmicrohttpd12 libgnutls30 libsqlite3-0 ssl-cert

dpkg -x "$client" "$scratch/client"
for file in usr/bin/vantrel usr/bin/vantrel-inventory \
            usr/share/applications/org.vantrel.Vantrel.desktop usr/share/metainfo/org.vantrel.Vantrel.metainfo.xml \
            usr/libexec/vantrel/vantrel-upload usr/share/man/man1/vantrel.1 usr/share/icons/hicolor/48x48/apps/org.vantrel.Vantrel.png \
            usr/share/icons/hicolor/scalable/apps/org.vantrel.Vantrel.svg; do
  [ -e "$scratch/client/$file" ] || fail "missing from the client's package: $file"
done
[ ! -e "$scratch/client/usr/bin/vantrel-service" ] || fail "the service is in the client's package"
version=$("$scratch/client/usr/bin/vantrel-inventory" --version)
[ "$version" = "vantrel-inventory 5.3.0" ] || fail "unexpected version: $version"
echo "ok: $version"

dpkg -x "$service" "$scratch/service"
dpkg-deb -e "$service" "$scratch/control"
unit=$scratch/service/usr/lib/systemd/system/vantrel-service.service
for file in usr/bin/vantrel-service usr/lib/systemd/system/vantrel-service.service etc/default/vantrel-service \
            usr/share/man/man1/vantrel-service.1; do
  [ -e "$scratch/service/$file" ] || fail "missing from the service's package: $file"
done
grep -qx /etc/default/vantrel-service "$scratch/control/conffiles" || fail "the options file is not a conffile"
[ -x "$scratch/control/postinst" ] || fail "no postinst"
# As installed: loopback only.
grep -q '^VANTREL_SERVICE_OPTIONS="--listen 127.0.0.1:8080"$' "$scratch/service/etc/default/vantrel-service" || \
  fail "the options as installed are not loopback only"
for setting in DynamicUser=yes StateDirectory=vantrel ProtectSystem=strict NoNewPrivileges=yes; do
  grep -q "^$setting" "$unit" || fail "the unit lacks $setting"
done
if systemd-analyze --version >/dev/null 2>&1; then
  review=$(systemd-analyze security --offline=true --threshold=20 "$unit" 2>&1) || \
    fail "systemd-analyze security rates the unit above 2.0: $(tail -1 <<<"$review")"
  echo "ok: $(tail -1 <<<"$review")"
fi
"$scratch/service/usr/bin/vantrel-service" --version | grep -qx "vantrel-service 5.3.0" || fail "the service does not run"
echo "ok: vantrel-service package with its hardened unit"
