#!/usr/bin/env bash
# Renders every dialog and wizard page of the configuration interface offscreen as PNG:
# OUT/de in German, OUT/en in English. Builds the render tool when it is missing.
#   scripts/render-ui.sh OUT
# VYR_BUILD_DIR names the build folder (default: build beside this script's folder).
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 OUT" >&2
    exit 2
fi
out=$1
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VYR_BUILD_DIR:-$root/build}
tool=$build/configui/vyr-render-ui

if [ ! -x "$tool" ]; then
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    ninja -C "$build" vyr-render-ui >/dev/null
fi

# Offscreen, Fusion style (set by the tool), DejaVu Sans at 96 dots per inch.
export QT_QPA_PLATFORM=offscreen
export QT_FONT_DPI=96
export QT_QPA_FONTDIR=/usr/share/fonts/truetype/dejavu
unset LANGUAGE
LC_ALL= LC_MESSAGES= LANG=de_DE.UTF-8 "$tool" "$out/de"
LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8 "$tool" "$out/en"
echo "Rendered into $out/de and $out/en"
