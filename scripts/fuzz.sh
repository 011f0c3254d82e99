#!/usr/bin/env bash
# Runs one fuzz target for a while: fuzz.sh TARGET SECONDS (fuzz_cdo, fuzz_body_bytes,
# fuzz_templates, fuzz_insertion, fuzz_rule_file). Builds the clang folder build-fuzz first. The
# growing corpus stays in build-fuzz/corpus/TARGET, seeded from tests/fuzz/corpus/TARGET; an input
# that breaks the target's property lands in tests/fuzz/findings/TARGET/, which ctest replays
# on every run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
target="$1"
seconds="${2:-600}"

bash scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_FUZZ=ON -DVYR_WERROR=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
corpus="build-fuzz/corpus/$target"
findings="tests/fuzz/findings/$target"
mkdir -p "$corpus" "$findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Two seconds per input and a 2 GB memory limit; inputs up to 64 KB (the template target repeats
# its template to a quarter megabyte by itself).
"build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$findings/" "$corpus" "tests/fuzz/corpus/$target"
