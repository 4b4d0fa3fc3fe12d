#!/usr/bin/env bash
# Measures VantrelKit.exe make against plain copies of the same tree, all under Wine: an IDE
# tree of a few thousand small files and a few large ones is installed as the stand-in IDE,
# then `VantrelKit.exe make` (the whole make: count, copy, run-time files, registry, check),
# Wine's own `xcopy /e /i /q /k` and a bare CopyFileW loop (the stand-in copy_tree.exe) copy
# it, in turns. Prints the median of each and the make's ratio to each.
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
    cmake --build "$win32" --target VantrelKit Vantrel standin_ide standin_debugger_library standin_copy_tree -j2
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

    commands = {
        "VantrelKit.exe make": [kit_exe, "make", "C:\\Kits\\Made"],
        "xcopy /e /i /q /k": ["xcopy", "/e", "/i", "/q", "/k", winebed.IDE_ROOT_WIN, "C:\\Kits\\Made"],
        "CopyFileW loop": [os.path.join(bed.stand_ins, "copy_tree.exe"), winebed.IDE_ROOT_WIN, "C:\\Kits\\Made"],
    }
    times = {name: [] for name in commands}
    # One round first, not counted: the first start of each program loads what later ones reuse.
    for run in range(-1, runs):
        round_times = {}
        for name, args in commands.items():
            round_times[name] = timed(args)
            made = os.path.join(kits, "Made")
            subprocess.run(["chmod", "-R", "u+w", made], check=True)
            shutil.rmtree(made)
        print(("warm-up: " if run < 0 else f"run {run + 1}: ") +
              ", ".join(f"{name} {t:.2f} s" for name, t in round_times.items()))
        if run >= 0:
            for name, t in round_times.items():
                times[name].append(t)
    make = statistics.median(times["VantrelKit.exe make"])
    print(f"median of {runs}: " + ", ".join(f"{name} {statistics.median(t):.2f} s" for name, t in times.items()))
    for name in list(commands)[1:]:
        print(f"make / {name}: {make / statistics.median(times[name]):.2f} (median), "
              f"{min(times['VantrelKit.exe make']) / min(times[name]):.2f} (fastest)")
PYTHON
