#!/usr/bin/env bash
# Service load, release builds, in one run: this tree's service beside the
# service of an earlier commit (default: the last with the hand-written HTTP
# server), 50 uploaders for 20 s each with a real client body; then with
# hostile peers connected, and HTTPS against plain with a new connection for
# every upload. Prints one line per run for bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
earlier=${1:-51886c2}
seconds=${VANTREL_BENCH_SECONDS:-20}
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

cmake --preset release >/dev/null
cmake --build --preset release --target vantrel-service service_load >/dev/null
git archive "$earlier" | tar -x -C "$work" --one-top-level=earlier
cmake -S "$work/earlier" -B "$work/earlier-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DVANTREL_BUILD_GUI=OFF -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$work/earlier-build" --target vantrel-service >/dev/null
bash tests/end_to_end/make_test_ca.sh "$work/ca"
load=build/release/bench/service_load
body=tests/fixtures/machine.expected

serve() {  # BINARY OPTIONS...: stops the service before, starts this one, sets port
  kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  "$1" --db "$work/$RANDOM.db" "${@:2}" >"$work/out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q "listening on" "$work/out" 2>/dev/null && break; sleep 0.1; done
  port=$(grep -o '127.0.0.1:[0-9]*' "$work/out" | head -1 | cut -d: -f2)
}
run() {  # LABEL LOAD-OPTIONS...
  printf '%-44s ' "$1"
  "$load" --port "$port" --body "$body" --seconds "$seconds" "${@:2}"
}

serve "$work/earlier-build/service/vantrel-service" --port 0
run "hand-written server ($earlier)" --clients 50
run "hand-written server, hostile peers" --clients 50 --hostile
serve build/release/service/vantrel-service --port 0 --new-installs-per-hour 100000000
run "libmicrohttpd" --clients 50
run "libmicrohttpd, hostile peers" --clients 50 --hostile
run "libmicrohttpd, plain, new connection each" --clients 50 --new-connection
serve build/release/service/vantrel-service --tls-listen 127.0.0.1:0 --tls-cert "$work/ca/server.pem" \
  --tls-key "$work/ca/server.key" --new-installs-per-hour 100000000
run "libmicrohttpd, HTTPS, new connection each" --clients 50 --new-connection --tls --cacert "$work/ca/ca.pem"
