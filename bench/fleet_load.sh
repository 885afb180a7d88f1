#!/usr/bin/env bash
# The service's stores under load, release build, in one run on a PostgreSQL
# server that pg_virtualenv starts: uploads/s with SQLite, with PostgreSQL and
# one process, with PostgreSQL and two processes (the uploaders split between
# them in turn); then the results page against 1,000,000 installs and 10,000,000
# devices on each backend. Prints the lines for bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${VANTREL_BENCH_SECONDS:-20}
installs=${VANTREL_BENCH_INSTALLS:-1000000}
cmake --preset release >/dev/null
cmake --build --preset release --target vantrel-service service_load results_page_bench >/dev/null
exec pg_virtualenv bash -c '
set -euo pipefail
seconds=$1 installs=$2
work=$(mktemp -d)
pids=()
trap "kill \${pids[*]} 2>/dev/null || true; rm -rf $work" EXIT
load=build/release/bench/service_load
body=tests/fixtures/machine.expected
serve() {  # DATABASE: starts one more service on it, sets port
  local out=$work/out.$RANDOM
  build/release/service/vantrel-service --db "$1" --port 0 --new-installs-per-hour 100000000 >"$out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q "listening on" "$out" 2>/dev/null && break; sleep 0.1; done
  port=$(grep -o "127.0.0.1:[0-9]*" "$out" | head -1 | cut -d: -f2)
}
stop() { kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; pids=(); }
psql -qc "CREATE DATABASE uploads_one" -c "CREATE DATABASE uploads_two" -c "CREATE DATABASE pages"

serve "$work/uploads.db"
printf "%-36s " "SQLite, one process"; "$load" --port "$port" --body "$body" --seconds "$seconds" --clients 50
stop
serve postgresql:///uploads_one
printf "%-36s " "PostgreSQL, one process"; "$load" --port "$port" --body "$body" --seconds "$seconds" --clients 50
stop
serve postgresql:///uploads_two; first=$port
serve postgresql:///uploads_two; second=$port
printf "%-36s " "PostgreSQL, two processes"
"$load" --port "$first" --port "$second" --body "$body" --seconds "$seconds" --clients 50
stop

echo "SQLite:"; build/release/bench/results_page_bench "$work/pages.db" "$installs"
echo "PostgreSQL:"; build/release/bench/results_page_bench postgresql:///pages "$installs"
' fleet_load "$seconds" "$installs"
