#!/usr/bin/env bash
# Lets 32-bit Linux programs (Wine's 32-bit loader and server) run on a kernel
# that refuses them ("Exec format error", as on some virtual machines): they are
# then run through qemu's user-mode emulator, registered with binfmt_misc.
# qemu 7.2 ignores MAP_FIXED_NOREPLACE, which makes every Wine process spend
# about a minute reserving memory; the 10.x from bookworm-backports starts one
# in about a second. Does nothing where 32-bit programs already run.
set -euo pipefail

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

runs_i386() { /usr/lib/wine/wine --version >/dev/null 2>&1; }
runs_i386 && exit 0

qemu=/usr/bin/qemu-i386
qemu_major() { "$qemu" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\).*/\1/p'; }
if [ ! -x "$qemu" ] || [ "$(qemu_major)" -lt 8 ] 2>/dev/null || [ -z "$(qemu_major)" ]; then
    echo "wine_i386: installing qemu-user-static from bookworm-backports" >&2
    list=/etc/apt/sources.list.d/bookworm-backports.sources
    if ! grep -rqs "bookworm-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
        # The backports suite comes from the same Debian archive the machine already uses.
        archive=$(grep -rhs -E '^URIs:.*/debian/?$' /etc/apt/sources.list.d/ | awk '{print $2}' | head -n 1)
        if [ -z "$archive" ]; then
            archive=$(grep -hs -E '^deb [^ ]*/debian/? ' /etc/apt/sources.list | awk '{print $2}' | head -n 1)
        fi
        [ -n "$archive" ] || { echo "wine_i386: no Debian archive found in the apt sources" >&2; exit 1; }
        printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
            "$archive" | $SUDO tee "$list" >/dev/null
    fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq >/dev/null
    $SUDO apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user-static >/dev/null
fi

binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
    $SUDO mount -t binfmt_misc binfmt_misc "$binfmt"
fi
# The F flag opens the interpreter now, so a stale entry keeps an old qemu alive.
if [ -e "$binfmt/qemu-i386" ]; then
    echo -1 | $SUDO tee "$binfmt/qemu-i386" >/dev/null
fi
printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' \
    | $SUDO tee "$binfmt/register" >/dev/null

runs_i386 || { echo "wine_i386: 32-bit programs still do not run" >&2; exit 1; }
