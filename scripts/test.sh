#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, and runs ctest.
# With CI=true the same tests also run built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

run_suite() {
    local folder="$1"
    shift
    echo "== building $folder"
    bash scripts/build.sh "$folder" "$@"
    echo "== testing $folder"
    ctest --test-dir "$folder" --output-on-failure --parallel "$(nproc)" --timeout 600
}

# The same folder and options as scripts/run.sh: the two commands build once, not twice.
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_WERROR=ON

if [ "${CI:-}" = "true" ]; then
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVYR_SANITIZE=ON
    # The fuzz targets as libFuzzer builds them (clang): they build, and replay their inputs.
    run_suite build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_FUZZ=ON -DVYR_WERROR=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
fi
echo "All tests passed."

echo "== main job"
bash scripts/run.sh
