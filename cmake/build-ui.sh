#!/usr/bin/env bash
# Builds the front end into ui/dist and touches a stamp. Installs the npm packages first when
# they are missing, so a fresh checkout builds with one command.
set -euo pipefail
ui=$1
stamp=$2
cd "$ui"
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund
fi
npm run build --silent
touch "$stamp"
