#!/usr/bin/env bash
# Sets the machine up, builds everything and runs every test: the native unit tests
# and the end-to-end tests of the real exe under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win32 -j2
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Debug -DVANTREL_WIN32_BUILD="$PWD/build/win32" >/dev/null
cmake --build build/native -j2
ctest --test-dir build/native --output-on-failure -j2
