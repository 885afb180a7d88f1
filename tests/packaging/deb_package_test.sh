#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs the tool from there.
set -euo pipefail
bin_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$bin_dir" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb=$(find "$scratch/out" -maxdepth 1 -name '*.deb' | head -1)
[ -n "$deb" ] || { echo "no .deb was built"; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libhivex0 libqt6widgets6 libsqlite3-0 libsodium23; do
  grep -q "$library" <<<"$depends" || { echo "missing dependency on $library"; exit 1; }
done

dpkg -x "$deb" "$scratch/root"
for file in usr/bin/vantrel usr/bin/vantrel-inventory usr/bin/vantrel-service \
            usr/share/applications/org.vantrel.Vantrel.desktop usr/share/metainfo/org.vantrel.Vantrel.metainfo.xml \
            usr/libexec/vantrel/vantrel-upload usr/share/man/man1/vantrel.1 usr/share/icons/hicolor/48x48/apps/org.vantrel.Vantrel.png \
            usr/share/icons/hicolor/scalable/apps/org.vantrel.Vantrel.svg; do
  [ -e "$scratch/root/$file" ] || { echo "missing from the package: $file"; exit 1; }
done
version=$("$scratch/root/usr/bin/vantrel-inventory" --version)
[ "$version" = "vantrel-inventory 5.3.0" ] || { echo "unexpected version: $version"; exit 1; }
echo "ok: $version"
