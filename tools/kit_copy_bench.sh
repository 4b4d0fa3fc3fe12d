#!/usr/bin/env bash
# Measures VantrelKit.exe make against a plain copy of the same tree, both under Wine: an IDE
# tree of a few thousand small files and a few large ones is installed as the stand-in IDE,
# then `VantrelKit.exe make` (the whole make: count, copy, run-time files, registry, check)
# and Wine's own `xcopy /e /i /q /k` copy it, in turns. Prints the median of each and their
# ratio.
#
#   bash tools/kit_copy_bench.sh [runs]      (default 3 runs of each)
#
# VANTREL_BENCH_WIN32_BUILD names another build folder than build/win32;
# VANTREL_BENCH_SMALL / VANTREL_BENCH_LARGE the number of small files (default 3000) and of
# large files (default 4, 32 MB each). The Wine prefix is private to this run.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
win32=${VANTREL_BENCH_WIN32_BUILD:-build/win32}

bash tools/setup.sh
bash tools/wine_i386.sh

mkdir -p build/bench-logs
log=$PWD/build/bench-logs/kit_build.log
{
    cmake -S . -B "$win32" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$win32" --target VantrelKit Vantrel standin_ide standin_debugger_library -j2
} >"$log" 2>&1 || { cat "$log" >&2; exit 1; }

export VANTREL_BIN=$PWD/$win32/bin VANTREL_STAND_INS=$PWD/$win32/bin/stand_ins
export VANTREL_BENCH_RUNS=$runs
# The prefix on a tmpfs: the write-back of one run's copies would otherwise land in the next.
[ -d /dev/shm ] && export TMPDIR=/dev/shm
exec python3 - <<'PYTHON'
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.getcwd(), "tests", "e2e"))
import winebed  # noqa: E402

runs = int(os.environ["VANTREL_BENCH_RUNS"])
small = int(os.environ.get("VANTREL_BENCH_SMALL", "3000"))
large = int(os.environ.get("VANTREL_BENCH_LARGE", "4"))

with winebed.WineBed("kitbench") as bed:
    root = winebed.install_ide(bed)
    rng = random.Random(7)
    total = 0
    for i in range(small):
        folder = os.path.join(root, "Lib" if i % 3 else "Source", f"Part{i % 60:02d}")
        os.makedirs(folder, exist_ok=True)
        size = rng.randint(200, 16000)
        with open(os.path.join(folder, f"Unit{i:05d}.dcu"), "wb") as f:
            f.write(rng.randbytes(size))
        total += size
    for i in range(large):
        with open(os.path.join(root, "Bin", f"large{i}.bpl"), "wb") as f:
            f.write(os.urandom(32 << 20))
        total += 32 << 20
    print(f"tree: {small} small files and {large} of 32 MB, {total / (1 << 20):.1f} MB, prefix under {bed.prefix}")

    kits = os.path.join(bed.drive_c, "Kits")
    os.makedirs(kits)
    kit_exe = os.path.join(winebed.vantrel_bin(), "VantrelKit.exe")

    def timed(args):
        start = time.monotonic()
        with open(os.devnull, "wb") as null:
            rc = subprocess.run(["wine"] + args, env=bed.env(), stdout=null, stderr=null,
                                stdin=subprocess.DEVNULL).returncode
        elapsed = time.monotonic() - start
        if rc != 0:
            raise SystemExit(f"wine {' '.join(args)} ended with {rc}")
        return elapsed

    make, plain = [], []
    # One round first, not counted: the first start of each program loads what later ones reuse.
    for run in range(-1, runs):
        times = timed([kit_exe, "make", "C:\\Kits\\Made"]), \
            timed(["xcopy", "/e", "/i", "/q", "/k", winebed.IDE_ROOT_WIN, "C:\\Kits\\Plain"])
        for name in ("Made", "Plain"):
            subprocess.run(["chmod", "-R", "u+w", os.path.join(kits, name)], check=True)
            shutil.rmtree(os.path.join(kits, name))
        if run < 0:
            print(f"warm-up: make {times[0]:.2f} s, xcopy {times[1]:.2f} s")
            continue
        make.append(times[0])
        plain.append(times[1])
        print(f"run {run + 1}: make {make[-1]:.2f} s, xcopy {plain[-1]:.2f} s")
    m, p = statistics.median(make), statistics.median(plain)
    print(f"median of {runs}: VantrelKit.exe make {m:.2f} s, xcopy /e /i /q /k {p:.2f} s, ratio {m / p:.2f}")
    print(f"fastest: make {min(make):.2f} s, xcopy {min(plain):.2f} s, ratio {min(make) / min(plain):.2f}")
PYTHON
