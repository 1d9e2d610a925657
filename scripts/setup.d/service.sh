#!/usr/bin/env bash
# Installs the local studio service's npm packages (service/node_modules) when they are missing or when
# service/package-lock.json changed since the last install. The service runs its TypeScript through tsx: no build.
set -euo pipefail
cd "$(dirname "$0")/../../service"

stamp=node_modules/.kavlo-package-lock.sha256
wanted=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -d node_modules ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi
echo "setup: installing the local studio service's npm packages"
npm ci --no-audit --no-fund --loglevel=error
echo "$wanted" > "$stamp"
