#!/usr/bin/env bash
# Renders every dialog and wizard page of the configuration interface offscreen as PNG:
# OUT/de in German, OUT/en in English (fonts at 96 dots per inch), and the same at 144 dots per
# inch in OUT/144dpi/de and OUT/144dpi/en. Builds the render tool when it is missing.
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

# Offscreen, Fusion style (set by the tool), DejaVu Sans.
export QT_QPA_PLATFORM=offscreen
export QT_QPA_FONTDIR=/usr/share/fonts/truetype/dejavu
unset LANGUAGE
for dpi in 96 144; do
    folder=$out
    if [ "$dpi" != 96 ]; then
        folder=$out/${dpi}dpi
    fi
    QT_FONT_DPI=$dpi LC_ALL= LC_MESSAGES= LANG=de_DE.UTF-8 "$tool" "$folder/de"
    QT_FONT_DPI=$dpi LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8 "$tool" "$folder/en"
done
echo "Rendered into $out/de and $out/en, at 144 dots per inch into $out/144dpi"
