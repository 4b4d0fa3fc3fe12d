#!/usr/bin/env bash
# Builds the shipped programs (Release, the shipped flags) in build/release/cmake and packs
# them with the users' README, the sample info.ini and their sums into
# build/release/Vantrel-<version>.zip. The same commit gives the same bytes in any folder at
# any time: tools/release_check.sh proves it.
#
#   bash tools/release.sh
#
# The zip's entries carry the time of the commit checked out, or SOURCE_DATE_EPOCH when set
# (needed where the sources are no git work tree of their own).
set -euo pipefail
cd "$(dirname "$0")/.."

programs=(Vantrel VantrelKit)
out=build/release
build=$out/cmake

bash tools/setup.sh

# The version is kept in host/version.h alone; its text must say the same numbers.
version_part() {
    local found
    found=$(sed -n -E "s/^#define[[:space:]]+VANTREL_VERSION_$1[[:space:]]+([^[:space:]]+).*/\\1/p" host/version.h)
    if [ "$(printf '%s\n' "$found" | grep -c .)" != 1 ]; then
        echo "release: host/version.h must define VANTREL_VERSION_$1 once" >&2
        exit 1
    fi
    printf '%s' "$found"
}
major=$(version_part MAJOR)
minor=$(version_part MINOR)
patch=$(version_part PATCH)
version=$major.$minor.$patch
for n in "$major" "$minor" "$patch"; do
    [[ $n =~ ^[0-9]+$ ]] || { echo "release: version part '$n' in host/version.h is no number" >&2; exit 1; }
done
text=$(version_part TEXT)
if [ "$text" != "\"$version.0\"" ]; then
    echo "release: VANTREL_VERSION_TEXT in host/version.h is $text, but the numbers say \"$version.0\"" >&2
    exit 1
fi

# The commit's own time, read only from a work tree of these sources (not from a repository
# this folder happens to lie in).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
        SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
        # The zip is named and dated after the commit, so it should hold the commit alone.
        if [ -n "$(git status --porcelain --untracked-files=normal -- . ':!build')" ]; then
            echo "release: warning: the work tree differs from commit $(git rev-parse --short HEAD)" \
                 "(uncommitted or untracked files): this zip is not that commit's" >&2
        fi
    else
        echo "release: these sources are no git work tree; set SOURCE_DATE_EPOCH to the commit's time" >&2
        exit 1
    fi
fi
export SOURCE_DATE_EPOCH

# Flags from the environment would change the programs; the shipped ones are in CMakeLists.txt.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RCFLAGS
# A fresh build folder: a cache or objects from another toolchain or other flags would carry over.
rm -rf "$build"
# What a rebuild must match, for the record.
echo "release: $(i686-w64-mingw32-g++ --version | head -n 1); $(i686-w64-mingw32-ld --version | head -n 1);" \
     "zlib $(python3 -c 'import zlib; print(zlib.ZLIB_RUNTIME_VERSION)')"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
if ! cmake --build "$build" -j2 --target "${programs[@]}"; then
    echo "release: building ${programs[*]} failed (see above)" >&2
    exit 1
fi

entries=()
for p in "${programs[@]}"; do
    exe=$build/bin/$p.exe
    [ -f "$exe" ] || { echo "release: the build made no $exe" >&2; exit 1; }
    entries+=("$p.exe=$exe")
done
entries+=("README.txt=release/README.txt" "info.ini=sample/info.ini")

zip=$out/Vantrel-$version.zip
rm -f "$out"/Vantrel-*.zip
python3 tools/release_zip.py "$zip" "${entries[@]}"
echo "release: $zip"
sha256sum "$zip"
