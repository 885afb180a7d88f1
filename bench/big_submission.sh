#!/usr/bin/env bash
# The results page and JSON of one 100,000-device submission, release build,
# on SQLite and on a PostgreSQL server that pg_virtualenv starts. Prints the
# lines for bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target big_submission_bench >/dev/null
exec pg_virtualenv bash -c '
set -euo pipefail
work=$(mktemp -d)
trap "rm -rf $work" EXIT
psql -qc "CREATE DATABASE big"
echo "SQLite:"; build/release/bench/big_submission_bench "$work/big.db"
echo "PostgreSQL:"; build/release/bench/big_submission_bench postgresql:///big
'
