#!/usr/bin/env bash
# Prints a folder of the user's with copies of the stand-in's sample drawings
# ($XDG_DATA_HOME/ambrel-sample-drawings), made and filled at the first call and
# kept after that, so that what a first run renames and exports are the copies,
# never the repository's own files.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${XDG_DATA_HOME:-$HOME/.local/share}/ambrel-sample-drawings
if [[ ! -d "$dir" ]]; then
  mkdir -p "$(dirname "$dir")"
  # Filled beside it and moved into place whole, so that an interrupted copy leaves no half folder.
  part=$(mktemp -d "$dir.XXXXXX")
  cp tools/standin/fixtures/*.pdf tools/standin/fixtures/drawings/*.pdf "$part/"
  chmod 755 "$part"
  mv -T "$part" "$dir" 2>/dev/null || rm -rf "$part"
fi
echo "$dir"
