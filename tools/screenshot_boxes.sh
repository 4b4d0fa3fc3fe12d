#!/usr/bin/env bash
# Pictures of the launcher's message boxes, as the real Vantrel.exe shows them under
# Wine, put together into docs/message-boxes.png:
#
#   bash tools/screenshot_boxes.sh [OUTPUT.png]
#
# Sets the machine up, cross-builds into build/win32 (VANTREL_SHOTS_BUILD names
# another folder), then runs tools/screenshot_boxes.py on a private Wine prefix and
# Xvfb display from the end-to-end test bed. Takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-docs/message-boxes.png}

bash tools/setup.sh

build=${VANTREL_SHOTS_BUILD:-build/win32}
logs=build/screenshot-logs
mkdir -p "$logs"
if ! { cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" -j2; } >"$logs/build.log" 2>&1; then
    cat "$logs/build.log" >&2
    exit 1
fi

# Tahoma and Marlett, which Windows has and Debian ships apart from Wine (fonts-wine).
# They go into the screenshot prefix only, so the machine's Wine is left as it is.
fonts=/usr/share/wine/fonts
if [ ! -f "$fonts/marlett.ttf" ] || [ ! -f "$fonts/tahoma.ttf" ]; then
    fonts=$root/build/screenshot-fonts/usr/share/wine/fonts
    if [ ! -f "$fonts/marlett.ttf" ]; then
        rm -rf build/screenshot-fonts
        mkdir -p build/screenshot-fonts
        (cd build/screenshot-fonts && apt-get download fonts-wine >"$root/$logs/fonts.log" 2>&1 &&
         dpkg -x fonts-wine_*.deb .)
    fi
fi

python3 tools/screenshot_boxes.py --bin "$build/bin" --fonts "$fonts" --out "$out"
