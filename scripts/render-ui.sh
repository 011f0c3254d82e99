#!/usr/bin/env bash
# Renders every dialog and wizard page of the configuration interface offscreen as PNG and fails
# when one does not fit its screen: OUT/de in German and OUT/en in English on a 1366x768 screen at
# 100 %, the same on a 1920x1080 screen at 200 % (QT_SCALE_FACTOR=2) in OUT/200/de and
# OUT/200/en, and with fonts at 144 dots per inch in OUT/144dpi/de and OUT/144dpi/en. Builds the
# render tool when it is missing.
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

screens=$(mktemp -d)
trap 'rm -rf "$screens"' EXIT
# The offscreen platform's screens, in physical pixels.
screen() {
    printf '{"screens":[{"name":"screen","x":0,"y":0,"width":%d,"height":%d,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]}\n' \
        "$1" "$2" >"$screens/$1x$2.json"
    echo "$screens/$1x$2.json"
}
laptop=$(screen 1366 768)
full_hd=$(screen 1920 1080)

# Offscreen, Fusion style (set by the tool), DejaVu Sans.
export QT_QPA_FONTDIR=/usr/share/fonts/truetype/dejavu
unset LANGUAGE
render() { # folder screen-file scale font-dpi
    for language in de en; do
        locale=de_DE.UTF-8
        [ "$language" = en ] && locale=en_US.UTF-8
        QT_QPA_PLATFORM="offscreen:configfile=$2" QT_SCALE_FACTOR=$3 QT_FONT_DPI=$4 \
            LC_ALL= LC_MESSAGES= LANG=$locale "$tool" "$1/$language"
    done
}
render "$out" "$laptop" 1 96
render "$out/200" "$full_hd" 2 96
render "$out/144dpi" "$laptop" 1 144
echo "Rendered into $out/de and $out/en, at 200 % into $out/200, at 144 dots per inch into $out/144dpi"
