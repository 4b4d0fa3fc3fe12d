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
# The same logic and unit tests built with clang as well, as an LLVM-based MinGW builds them; run
# once here, the sanitizers' runs being gcc's.
cmake -S . -B build/clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVANTREL_SANITIZE=OFF >/dev/null
cmake --build build/clang -j2 --target vantrel_unit_tests
build/clang/tests/unit/vantrel_unit_tests --gtest_brief=1
ctest --test-dir build/native --output-on-failure -j2
