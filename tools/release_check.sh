#!/usr/bin/env bash
# Proves the release can be rebuilt bit for bit: copies these sources to two folders of
# different names, runs tools/release.sh in each, one after the other (so at different
# times, the second also in another time zone and umask), and compares the zips and every
# file in them byte for byte. Also checks what the zip must hold, its SHA256SUMS, and that
# neither folder's path went into a program. Ends with one verdict line; exit 1 on a fault.
#
#   bash tools/release_check.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)

expected_entries="README.txt SHA256SUMS Vantrel.exe VantrelKit.exe info.ini"

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-release-check.XXXXXX")
verdict_fail() {
    echo "release check: FAIL: $*; the builds are kept in $work"
    exit 1
}

# Sources git cannot read here (no repository, or one owned by another user) are copied
# whole but for build/, and both builds take the zip epoch: the proof needs one time, not
# the commit's.
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then in_git=1; else in_git=""; fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    if [ -n "$in_git" ]; then SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct); else SOURCE_DATE_EPOCH=315532800; fi
fi
export SOURCE_DATE_EPOCH

# The sources as they stand in the work tree, tracked or new, without what git ignores
# (the build folders).
copy_sources() {
    local to=$1 f
    mkdir -p "$to"
    if [ -n "$in_git" ]; then
        (cd "$root" && git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' f; do
                if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
            done | tar --null -T - -cf -) | tar -xf - -C "$to"
    else
        tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$to"
    fi
}

first=$work/first/vantrel
second=$work/second-copy/sources-of-vantrel
copy_sources "$first"
copy_sources "$second"

build() {
    local dir=$1 log=$2
    (cd "$dir" && bash tools/release.sh) >"$log" 2>&1 || {
        tail -n 30 "$log" >&2
        verdict_fail "tools/release.sh failed in $dir (log: $log)"
    }
}
first_time=$(date -u +%H:%M:%S)
build "$first" "$work/first.log"
# Another time zone (a POSIX rule, so it needs no tzdata) and another umask: neither may
# change a byte.
second_time=$(date -u +%H:%M:%S)
(export TZ=XST-13:45; umask 077; build "$second" "$work/second.log")

the_zip() {
    local zips=("$1"/build/release/Vantrel-*.zip)
    [ ${#zips[@]} = 1 ] && [ -f "${zips[0]}" ] || verdict_fail "not one release zip in $1/build/release"
    zip=${zips[0]}
}
the_zip "$first"; first_zip=$zip
the_zip "$second"; second_zip=$zip
name=$(basename "$first_zip")
[ "$name" = "$(basename "$second_zip")" ] ||
    verdict_fail "the builds named their zips $name and $(basename "$second_zip")"

want=$(printf '%s\n' $expected_entries | LC_ALL=C sort | paste -sd' ')
unpack() {
    local side=$1 zip=$2 held
    python3 -m zipfile -e "$zip" "$work/$side-zip"
    held=$(ls -A "$work/$side-zip" | LC_ALL=C sort | paste -sd' ')
    [ "$held" = "$want" ] || verdict_fail "the $side build's $name holds $held, not $want"
}
unpack first "$first_zip"
unpack second "$second_zip"

# What the two builds share and so cannot show by differing: the commit's time (the linker
# would write SOURCE_DATE_EPOCH into the header) and paths the two folders have in common.
for entry in $expected_entries; do
    file=$work/first-zip/$entry
    if grep -q -a -F -e "$first" -e "$second" "$file"; then
        verdict_fail "$entry holds the path of a folder it was built in"
    fi
    case $entry in *.exe)
        pe=$(od -An -tu4 -j60 -N4 "$file" | tr -d ' ')
        [ "$(od -An -tx1 -j"$pe" -N4 "$file" | tr -d ' ')" = 50450000 ] || verdict_fail "$entry is no PE file"
        stamp=$(od -An -tu4 -j$((pe + 8)) -N4 "$file" | tr -d ' ')
        [ "$stamp" = 0 ] || verdict_fail "$entry has the time $stamp in its PE header"
    esac
done

# The sums last, so a difference names the file that made it.
for entry in $(printf '%s\n' $expected_entries | grep -vx SHA256SUMS) SHA256SUMS; do
    difference=$(cmp "$work/first-zip/$entry" "$work/second-zip/$entry" 2>&1) ||
        verdict_fail "$entry differs between the two builds of $name (${difference##*differ: })"
done
difference=$(cmp "$first_zip" "$second_zip" 2>&1) ||
    verdict_fail "$name differs between the two builds, though no file in it does (${difference##*differ: })"

sums=$(cd "$work/first-zip" && sha256sum -c SHA256SUMS 2>&1) || verdict_fail "SHA256SUMS in $name: $sums"

size=$(stat -c %s "$first_zip")
hash=$(sha256sum "$first_zip" | cut -d' ' -f1)
rm -rf "$work"
echo "release check: PASS: $name ($size bytes, sha256 $hash) built at $first_time and at $second_time UTC in two folders, byte for byte the same"
