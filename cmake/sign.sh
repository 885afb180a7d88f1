#!/usr/bin/env bash
# Signs a Windows program in place with Authenticode (osslsigncode, SHA-256,
# an RFC 3161 time stamp only where VANTREL_SIGN_TIMESTAMP names a server).
#   sign.sh CERT KEY FILE    CERT: PEM chain, signer first; KEY: its PEM key
# A key with a passphrase reads it from the file VANTREL_SIGN_PASSWORD_FILE.
set -euo pipefail
cert=$1 key=$2 file=$3
options=(-certs "$cert" -key "$key" -h sha256 -n Vantrel -i https://www.vantrel.example)
[ -n "${VANTREL_SIGN_PASSWORD_FILE:-}" ] && options+=(-readpass "$VANTREL_SIGN_PASSWORD_FILE")
[ -n "${VANTREL_SIGN_TIMESTAMP:-}" ] && options+=(-ts "$VANTREL_SIGN_TIMESTAMP")
osslsigncode sign "${options[@]}" -in "$file" -out "$file.signed" >/dev/null
mv -f "$file.signed" "$file"
