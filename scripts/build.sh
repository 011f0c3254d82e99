#!/usr/bin/env bash
# Configures and builds one build folder: build.sh <folder> [--target NAME]... [extra cmake arguments].
# Without --target every target is built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="$1"
shift
targets=()
while [ $# -ge 2 ] && [ "$1" = "--target" ]; do
    targets+=(--target "$2")
    shift 2
done
cmake -S "$root" -B "$folder" -G Ninja "$@" >/dev/null
cmake --build "$folder" --parallel "$(nproc)" "${targets[@]}"
