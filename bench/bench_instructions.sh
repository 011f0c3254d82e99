#!/usr/bin/env bash
# Instruction counts of whole messages through the engine library, from callgrind (they do not
# depend on the machine's load), with the shipped example templates and directory: for every body
# kind of 1 MB (German text in UTF-8 and Latin-1, quoted-printable, HTML with entities and with
# umlauts, ASCII) the instructions per byte, and the same against reading and writing the same
# bytes (the floor, counted in the same run); a small multipart/alternative message in an engine
# that already handled one like it; and the share of the content scan in a message with a 10 MB
# attachment.
#
#     bash bench/bench_instructions.sh [BUILD_FOLDER] [KIND...]     (default: build, every kind)
#
# VYR_ENGINE_LIBRARY and VYR_CDO_LIBRARY name other builds of the two libraries (an older commit's,
# to compare with).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
kinds=("$@")
engine="${VYR_ENGINE_LIBRARY:-$build/product/VYRDisclaimerProcessor.so}"
cdo="${VYR_CDO_LIBRARY:-$build/product/VYRCdo.so}"
[ ${#kinds[@]} -gt 0 ] || kinds=(german latin1 qp html html-utf8 ascii)
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Runs bench_size in callgrind for `count` messages of a kind and size (with "floor": only read
# and written back); prints the instructions.
count_instructions() {
    local kind="$1" size="$2" count="$3" floor="${4:-}"
    valgrind --tool=callgrind --callgrind-out-file="$work/$kind$floor.out" --toggle-collect='*MeasuredMessages*' \
        "$build/bench/bench_size" "$engine" "$cdo" \
        "$root/examples" "$kind" "$size" "$count" $floor >"$work/$kind$floor.log" 2>&1
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/$kind$floor.log"
}

bytes_of() {
    sed -n 's/.* messages of \([0-9]*\) bytes/\1/p' "$work/$1.log"
}

echo "1 MB messages, instructions per byte (aim <= 60), and as a multiple of reading and writing the same bytes:"
for kind in "${kinds[@]}"; do
    all=$(count_instructions "$kind" 1048576 3)
    floor=$(count_instructions "$kind" 1048576 3 floor)
    awk -v kind="$kind" -v all="$all" -v floor="$floor" -v bytes="$(bytes_of "$kind")" \
        'BEGIN { printf "  %-10s %7d bytes  %6.1f instructions per byte  = %6.1f x read+write (%.2f per byte)\n", kind, bytes, all / 3 / bytes, all / floor, floor / 3 / bytes }'
done

alternative=$(count_instructions alternative 4096 10)
echo "small multipart/alternative message (German text + HTML, UTF-8): $((alternative / 10)) instructions (aim <= 2000000)"

attachment=$(count_instructions attachment 10485760 1)
scan=$(callgrind_annotate --inclusive=yes "$work/attachment.out" 2>/dev/null |
    sed -n 's/^ *\([0-9,]*\) .*CMailMsgParser::FindMediaTypeFlags.*/\1/p' | head -1 | tr -d ,)
awk -v scan="${scan:-0}" -v all="$attachment" \
    'BEGIN { printf "10 MB attachment: CMailMsgParser::FindMediaTypeFlags %.1f %% of %d instructions (aim <= 10 %%)\n", 100 * scan / all, all }'
