#!/usr/bin/env bash
# TLS, in one run on one machine: the service terminating TLS itself against
# nginx terminating it in front of the service's plain listener, each with an
# RSA-2048 and an ECDSA P-256 certificate of the test CA. For each: full
# handshakes per second and resumed ones (openssl s_time, one client, -new and
# -reuse), and uploads per second with 50 clients and a new connection for
# every upload, as each Windows client makes. Prints one line per run for
# bench/RESULTS.md.
#   bench/tls_handshakes.sh [SECONDS]        (default 10 per figure)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

cmake --preset release >/dev/null
cmake --build --preset release --target vantrel-service service_load >/dev/null
bash tests/end_to_end/make_test_ca.sh "$work/ca" >/dev/null 2>&1
# An ECDSA P-256 certificate for the same names, under the same CA.
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/ca/ecdsa.key" \
  -subj "/CN=localhost" -out "$work/ecdsa.csr" 2>/dev/null
printf 'subjectAltName = DNS:localhost, IP:127.0.0.1\nkeyUsage = digitalSignature\nextendedKeyUsage = serverAuth\n' \
  >"$work/ecdsa.ext"
openssl x509 -req -in "$work/ecdsa.csr" -CA "$work/ca/ca.pem" -CAkey "$work/ca/ca.key" -CAcreateserial -days 30 \
  -extfile "$work/ecdsa.ext" -out "$work/ca/ecdsa.pem" 2>/dev/null
load=build/release/bench/service_load
body=tests/fixtures/machine.expected

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
stop_all() {
  kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  pids=()
}
service() {  # OPTIONS...: starts the service, sets port to its first listener's
  build/release/service/vantrel-service --db "$work/$RANDOM.db" --access-log off \
    --new-installs-per-hour 100000000 "$@" >"$work/out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q "listening on" "$work/out" 2>/dev/null && break; sleep 0.1; done
  port=$(grep -o '127.0.0.1:[0-9]*' "$work/out" | head -1 | cut -d: -f2)
}
nginx_front() {  # CERT KEY BACKEND-PORT: nginx terminating TLS, sets port
  port=$(free_port)
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  upstream vantrel { server 127.0.0.1:$3; keepalive 64; }
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $1;
    ssl_certificate_key $2;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_session_cache shared:tls:10m;
    location / {
      proxy_pass http://vantrel;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host localhost;
      client_max_body_size 16m;
    }
  }
}
CONF
  /usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  pids+=($!)
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
}
# Connections per second of wall-clock time, one client: MODE is -new or -reuse.
# Each reads a short answer, as a TLS 1.3 client must to receive its ticket.
handshakes() {
  local start end count
  start=$(date +%s.%N)
  count=$(openssl s_time -connect "127.0.0.1:$port" "$1" -www /healthz -time "$seconds" 2>/dev/null |
    grep -o '^[0-9]* connections in [0-9]* real' | tail -1 | cut -d' ' -f1)
  end=$(date +%s.%N)
  python3 -c "print(round(${count:-0} / ($end - $start)))"
}
measure() {  # LABEL
  local new reuse uploads
  new=$(handshakes -new)
  reuse=$(handshakes -reuse)
  uploads=$("$load" --port "$port" --body "$body" --seconds "$seconds" --clients 50 --new-connection --tls \
    --cacert "$work/ca/ca.pem" | grep -o '[0-9]* uploads/s')
  printf '%-24s full handshakes %5s/s, resumed %5s/s (one client); 50 clients, a new connection each: %s\n' \
    "$1" "$new" "$reuse" "$uploads"
}

for kind in rsa ecdsa; do
  if [ $kind = rsa ]; then cert=$work/ca/server.pem key=$work/ca/server.key; else cert=$work/ca/ecdsa.pem key=$work/ca/ecdsa.key; fi
  service --tls-listen 127.0.0.1:0 --tls-cert "$cert" --tls-key "$key"
  measure "service, $kind"
  stop_all
  service --port 0
  nginx_front "$cert" "$key" "$port"
  measure "nginx in front, $kind"
  stop_all
done
