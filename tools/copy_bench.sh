#!/usr/bin/env bash
# Measures the run-time files' copy as it ships: builds the benchmark with the launcher's own
# i686 toolchain, flags and host, runs it under Wine in a folder on a tmpfs (/dev/shm) and in one
# on the disk the build folder lies on (where writing through to the medium costs what it costs),
# then SHA-256 alone in the native build. Prints each table.
#
#   bash tools/copy_bench.sh [runs]        (default 5 runs of each, medians)
#
# VANTREL_BENCH_WIN32_BUILD and VANTREL_BENCH_NATIVE_BUILD name other build folders than
# build/win32 and build/bench. The Wine prefix is private to this run and removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-5}
win32=${VANTREL_BENCH_WIN32_BUILD:-build/win32}
native=${VANTREL_BENCH_NATIVE_BUILD:-build/bench}

bash tools/setup.sh
bash tools/wine_i386.sh

mkdir -p build/bench-logs
log=$root/build/bench-logs/copy_build.log
{
    cmake -S . -B "$win32" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$win32" --target copy_bench -j2 &&
    cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DVANTREL_SANITIZE=OFF &&
    cmake --build "$native" --target copy_bench -j2
} >"$log" 2>&1 || { cat "$log" >&2; exit 1; }

shm=/dev/shm
[ -d "$shm" ] || shm=/tmp
work=$(mktemp -d "$shm/vantrel_copy_bench.XXXXXX")
disk=$(mktemp -d "$root/build/copy_bench.XXXXXX")
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
unset LANG LANGUAGE DISPLAY
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$work" "$disk"
}
trap cleanup EXIT

# To a file: Wine's services would hold a pipe open for a minute.
wineboot -i >"$root/build/bench-logs/wineboot.log" 2>&1
wineserver -w
wineserver -p 2>/dev/null || true

echo "== i686 build under Wine ($(wine --version), $(uname -m) host), files on a tmpfs"
wine "$win32/bin/copy_bench.exe" "Z:${work//\//\\}" "$runs" | tr -d '\r'
echo
echo "== the same, files on the disk of $root/build ($(df --output=fstype "$root/build" | tail -n 1))"
wine "$win32/bin/copy_bench.exe" "Z:${disk//\//\\}" "$runs" | tr -d '\r'
wineserver -k 2>/dev/null || true
echo
echo "== native build ($(uname -m))"
"$native/bench/copy_bench" . "$runs"
