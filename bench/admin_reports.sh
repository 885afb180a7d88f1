#!/usr/bin/env bash
# The administrator's reports over a million installs, on SQLite and on a
# PostgreSQL server that pg_virtualenv starts for the run: the cost of
# counting an upload, the recount rate after a catalogue change, and each
# report page fetched over HTTP (bench/admin_reports_bench.cpp).
#   bench/admin_reports.sh [INSTALLS [INSTALLS_COUNTED]]   (default 1000000 2000)
set -euo pipefail
cd "$(dirname "$0")/.."
installs=${1:-1000000}
counted=${2:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --preset release >/dev/null
cmake --build --preset release --target admin_reports_bench >/dev/null
echo "## SQLite"
build/release/bench/admin_reports_bench "$work/service.db" "$installs" "$counted"
echo
echo "## PostgreSQL"
pg_virtualenv sh -c "build/release/bench/admin_reports_bench postgresql:///postgres $installs $counted" 2>&1 |
  grep -v '^Creating new PostgreSQL cluster\|^Dropping cluster'
