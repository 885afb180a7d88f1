#!/usr/bin/env bash
# The desktop entry and AppStream metadata validate, and every option a
# program's --help prints is documented in its man page.
set -euo pipefail
source_dir=$1
bin_dir=$2

desktop-file-validate "$source_dir/packaging/org.vantrel.Vantrel.desktop"
metainfo="$bin_dir/packaging/org.vantrel.Vantrel.metainfo.xml"
appstreamcli validate --no-net "$metainfo"
version=$(sed -n 's/^project(vantrel VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
grep -q "<release version=\"$version\"" "$metainfo" || { echo "AppStream's release is not $version"; exit 1; }

status=0
for program in vantrel vantrel-inventory vantrel-service; do
  binary=$(find "$bin_dir" -type f -name "$program" -perm -u+x | head -1)
  page="$source_dir/packaging/man/$program.1"
  documented=$(sed 's/\\-/-/g' "$page")
  for option in $(QT_QPA_PLATFORM=offscreen "$binary" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    if ! grep -qF -- "$option" <<<"$documented"; then
      echo "$program: $option is in --help but not in $page"
      status=1
    fi
  done
done
exit $status
