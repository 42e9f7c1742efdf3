#!/usr/bin/env bash
# make-update-key.sh DIR: a minisign key pair for the stand-in's update packages
# (DIR/update.key without a password, DIR/update.pub). Kept when already present; safe to
# run from several processes at once. Test and development builds trust DIR/update.pub.
set -euo pipefail
dir=${1:?usage: make-update-key.sh DIR}
mkdir -p "$dir"
cd "$dir"
have() { [[ -f update.key && -f update.pub ]]; }
have && exit 0
exec 9>".make-update-key.lock"
flock 9
have && exit 0
tmp=$(mktemp -d .update-key.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
minisign -G -W -p "$tmp/update.pub" -s "$tmp/update.key" >/dev/null
chmod 600 "$tmp/update.key"
mv -f "$tmp/update.key" update.key
# update.pub last: its presence means the pair is complete.
mv -f "$tmp/update.pub" update.pub
