#!/usr/bin/env bash
# make-certs.sh DIR: a local CA and a server certificate for the stand-in storage
# (*.storage.localhost, localhost, 127.0.0.1, ::1). Kept when already present.
# Safe to run from several processes at once: one makes the files, the others wait.
set -euo pipefail
dir=${1:?usage: make-certs.sh DIR}
mkdir -p "$dir"
cd "$dir"
have() { [[ -f ca.pem && -f server.pem && -f server.key ]]; }
have && exit 0
exec 9>".make-certs.lock"
flock 9
have && exit 0
tmp=$(mktemp -d .certs.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
(
  cd "$tmp"
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Ambrel local stand-in CA" \
    -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=storage.localhost" -keyout server.key -out server.csr 2>/dev/null
  printf 'subjectAltName=DNS:storage.localhost,DNS:*.storage.localhost,DNS:localhost,IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -extfile server.ext -out server.pem 2>/dev/null
)
# server.pem last: its presence means the set is complete.
for f in ca.key ca.srl ca.pem server.key server.pem; do
  [[ -f "$tmp/$f" ]] && mv -f "$tmp/$f" "$f"
done
