#!/usr/bin/env bash
# Brings a Debian machine to the state the build and the tests need:
# MinGW-w64 for i686, Wine with its 32-bit half, Xvfb, CMake, GoogleTest and clang.
# Quiet and quick when everything is already there.
set -euo pipefail

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    need_update=1
fi

for p in g++-mingw-w64-i686 mingw-w64-i686-dev wine wine32:i386 wine64 xvfb x11-utils xdotool \
         cmake g++ clang make googletest libgtest-dev imagemagick python3; do
    have_pkg "$p" || need+=("$p")
done

if [ ${#need[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
    echo "setup: installing ${need[*]:-(architecture i386)}" >&2
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq >/dev/null
    if [ ${#need[@]} -gt 0 ]; then
        $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
    fi
fi

# Wine's 32-bit half needs a kernel that runs i386 programs, or qemu to stand in.
bash "$(dirname "$0")/wine_i386.sh"
