#!/usr/bin/env bash
# Installs the front end's npm packages exactly as package-lock.json records them; does nothing when they are current.
set -euo pipefail
cd "$(dirname "$0")/../../frontend"

stamp=node_modules/.kavlo-lock.sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
echo "setup: npm ci in frontend/"
npm ci --no-audit --no-fund --loglevel=error
echo "$want" > "$stamp"
