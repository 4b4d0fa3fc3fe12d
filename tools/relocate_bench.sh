#!/usr/bin/env bash
# Measures the template relocation as it ships: builds the benchmark with the launcher's
# own i686 toolchain, flags and file streams, runs it under Wine with its files on a tmpfs
# (/dev/shm), and beside it the same benchmark built natively. Prints both tables.
#
#   bash tools/relocate_bench.sh [runs]        (default 5 runs of each, medians)
#
# VANTREL_BENCH_NATIVE=0 leaves out the native build. VANTREL_BENCH_WIN32_BUILD and
# VANTREL_BENCH_NATIVE_BUILD name other build folders than build/win32 and build/bench.
# The Wine prefix is private to this run and removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-5}
win32=${VANTREL_BENCH_WIN32_BUILD:-build/win32}
native=${VANTREL_BENCH_NATIVE_BUILD:-build/bench}

bash tools/setup.sh
bash tools/wine_i386.sh

mkdir -p build/bench-logs
log=$root/build/bench-logs/build.log
{
    cmake -S . -B "$win32" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$win32" --target relocate_bench Vantrel -j2
} >"$log" 2>&1 || { cat "$log" >&2; exit 1; }

shm=/dev/shm
[ -d "$shm" ] || shm=/tmp
work=$(mktemp -d "$shm/vantrel_bench.XXXXXX")
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
unset LANG LANGUAGE DISPLAY
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# To a file: Wine's services would hold a pipe open for a minute.
wineboot -i >"$root/build/bench-logs/wineboot.log" 2>&1
wineserver -w
wineserver -p 2>/dev/null || true

mkdir -p "$work/files"
echo "== Vantrel.exe: $(stat -c %s "$win32/bin/Vantrel.exe") bytes"
echo "== i686 build under Wine ($(wine --version), $(uname -m) host)"
wine "$win32/bin/relocate_bench.exe" "Z:${work//\//\\}\\files" "$runs" | tr -d '\r'
wineserver -k 2>/dev/null || true

if [ "${VANTREL_BENCH_NATIVE:-1}" != 0 ]; then
    {
        cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DVANTREL_SANITIZE=OFF &&
        cmake --build "$native" --target relocate_bench -j2
    } >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
    echo
    echo "== native build ($(uname -m))"
    "$native/bench/relocate_bench" "$work/files" "$runs"
fi
