#!/usr/bin/env bash
# Fetches the npm package inter-ui@4.0.0 into third_party/npm (not committed).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$here/third_party/npm"
pkg="$dest/node_modules/inter-ui/package.json"
if [ -f "$pkg" ] && grep -q '"version": *"4.0.0"' "$pkg"; then
  exit 0
fi
mkdir -p "$dest"
cd "$dest"
[ -f package.json ] || echo '{ "name": "quorvane-fonts", "private": true }' > package.json
npm install --no-audit --no-fund --silent inter-ui@4.0.0
