#!/usr/bin/env bash
# Makes a throwaway certificate authority and server certificates in DIR:
#   ca.pem                     the test CA, trusted only where a test says so
#   server.pem, server.key     localhost and 127.0.0.1, signed by the CA
#   renewed.pem, renewed.key   the same names, a new key and serial (for SIGHUP)
#   expired.pem, expired.key   the same names, expired in 2020
#   stranger.pem, stranger.key the same names, signed by a CA nobody trusts
#   misnamed.pem, misnamed.key signed by the CA for another name only
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"

cat >ca.cnf <<'CNF'
[ca]
default_ca = test
[test]
dir = .
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
[server]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
[elsewhere]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:drivers.elsewhere.example
[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
CNF

authority() { # NAME
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 30 \
    -subj "/CN=Vantrel test $1" -config ca.cnf -extensions authority 2>/dev/null
}
server() { # NAME CA [START END]: with extensions $extensions
  : >index.txt
  printf '%s\n' "$(openssl rand -hex 8)" >serial
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=localhost $1" 2>/dev/null
  local dates=(-days 30)
  [ $# -ge 4 ] && dates=(-startdate "$3" -enddate "$4")
  openssl ca -batch -config ca.cnf -extensions "${extensions:-server}" -cert "$2.pem" -keyfile "$2.key" \
    "${dates[@]}" -in "$1.csr" -out "$1.pem" -notext 2>/dev/null
}

authority ca
authority unknown-ca
server server ca
server renewed ca
server expired ca 20200101000000Z 20200201000000Z
server stranger unknown-ca
extensions=elsewhere server misnamed ca
rm -f ./*.csr index.txt* serial* ./*.cnf unknown-ca.key ./[0-9A-F][0-9A-F]*.pem
