#!/usr/bin/env bash
# Instruction counts of whole messages through the engine library, from callgrind (they do not
# depend on the machine's load): a 1 MB text body per byte, a small multipart/alternative message
# in an engine that already handled one like it, and the share of the content scan in a message
# with a 10 MB attachment.
#
#     bash bench/bench_instructions.sh [BUILD_FOLDER]     (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Runs bench_size in callgrind for `count` messages of a kind and size; prints the instructions.
count_instructions() {
    local kind="$1" size="$2" count="$3"
    valgrind --tool=callgrind --callgrind-out-file="$work/$kind.out" --toggle-collect='*MeasuredMessages*' \
        "$build/bench/bench_size" "$build/product/VYRDisclaimerProcessor.so" "$build/product/VYRCdo.so" \
        "$root/tests/data" "$kind" "$size" "$count" >"$work/$kind.log" 2>&1
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/$kind.log"
}

bytes_of() {
    sed -n 's/.* messages of \([0-9]*\) bytes/\1/p' "$work/$1.log"
}

text=$(count_instructions text 1048576 3)
echo "1 MB text body: $((text / 3 / $(bytes_of text))) instructions per byte (aim <= 60)"

alternative=$(count_instructions alternative 4096 10)
echo "small multipart/alternative message: $((alternative / 10)) instructions (aim <= 2000000)"

attachment=$(count_instructions attachment 10485760 1)
scan=$(callgrind_annotate --inclusive=yes "$work/attachment.out" 2>/dev/null |
    sed -n 's/^ *\([0-9,]*\) .*CMailMsgParser::FindMediaTypeFlags.*/\1/p' | head -1 | tr -d ,)
awk -v scan="${scan:-0}" -v all="$attachment" \
    'BEGIN { printf "10 MB attachment: CMailMsgParser::FindMediaTypeFlags %.1f %% of %d instructions (aim <= 10 %%)\n", 100 * scan / all, all }'
