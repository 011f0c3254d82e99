#!/usr/bin/env bash
# Runs the main job on the embedded defaults: sample mail through the sink.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "The mail flow is not built yet: the sink cannot process sample mail in this version."
