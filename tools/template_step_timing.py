#!/usr/bin/env python3
"""The template step through the shipped launcher, beside a stream of the same file in the same
folder and the same run.

    python3 tools/template_step_timing.py [runs]      (default 5; prints each run and medians)

Builds Vantrel.exe and the stand-ins (build/win32), assembles the sample launcher folder as
tools/launcher_timing.py does, but with a registry template of 128 MiB
(VANTREL_TIMING_TEMPLATE_MIB to change it): the sample's own keys, then lines as a REGEDIT4
export of the IDE holds them (paths under the former root in several spellings, paths
elsewhere that share its first bytes, long hexadecimal values), each made a comment, so that
the relocation has the whole file to work through while Wine's registry editor, which is not
timed, skips them. Everything lies on a tmpfs (/dev/shm) where there is one: a file closed
there costs nothing, as on Windows (on ext4, Wine's close writes a fresh file out).

Each run, on a private 32-bit Wine prefix and Xvfb display:
- the template step: from the launcher's opening of the kit's template to its opening of
  regedit.exe to start the import of the relocated copy (both seen through Linux inotify):
  reading, relocating, writing and holding the copy, and whatever the launcher checks before
  it hands the copy over; within it, the moment the handle that wrote the copy in the working
  folder was closed. Wine's start of the registry editor, which takes a few hundred
  milliseconds under qemu until the new process exists, is left out;
- while the stand-in IDE runs, `stream_file.exe` reads the same template in 1 MiB blocks, copies
  each block once with memcpy and writes it into the run's working folder, where the relocated
  copy stands, and closes it; it times itself. The file is deleted, the IDE let go, and the
  launcher puts the machine back.

VANTREL_TIMING_EXE=PATH times another Vantrel.exe (an older build) with this tree's stand-ins;
VANTREL_TIMING_KEEP=1 keeps the work folder.
"""
import glob
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import launcher_timing as lt  # noqa: E402

MIB = 1024 * 1024

# As bench/relocate_bench.cpp writes its generated exports.
LINES = [
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0\\Known Packages]",
    '"RootDir"="C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\"',
    '"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\Bin\\\\dclstd70.bpl"="Borland Standard Components"',
    '"$(DELPHI)\\\\Bin\\\\dclact70.bpl"="Borland ActionBar Components"',
    '"Search Path"="$(DELPHI)\\\\Lib;$(DELPHI)\\\\Bin;$(DELPHI)\\\\Imports;$(DELPHI)\\\\Projects\\\\Bpl"',
    '"Package DPL Output"="c:\\\\program files\\\\borland\\\\delphi7\\\\Projects\\\\Bpl"',
    '"HelpFile"="C:\\\\Program Files\\\\Common Files\\\\Borland Shared\\\\Help\\\\d7.hlp"',
    '"Browsing Path"="$(DELPHI)\\\\Source\\\\Rtl\\\\Common;$(DELPHI)\\\\Source\\\\Vcl"',
    '"Env Vars"="C:\\\\WINNT\\\\system32;C:\\\\Program Files\\\\Borland\\\\Delphi6\\\\Bin"',
    '"Editor Font"="Courier New"',
]


def comment_block(size, seed):
    """About `size` bytes of comment lines, CR LF each."""
    rng = random.Random(seed)
    lines, total = [], 0
    while total < size:
        pick = rng.randrange(16)
        if pick < 10:
            text = [LINES[pick]]
        else:
            # A binary value's lines, each a comment of its own: no line goes on into the next.
            text = [",".join("%02x" % rng.randrange(256) for _ in range(25)) for _ in range(4)]
            text[0] = '"Data"=hex:' + text[0]
        for line in text:
            line = "; " + line + "\r\n"
            lines.append(line)
            total += len(line)
    return "".join(lines).encode("ascii")


def write_template(path, size):
    with open(os.path.join(lt.ROOT, "sample", "registry.REG"), "rb") as f:
        head = f.read()
    # Sixteen different blocks of 1 MiB, in turn.
    blocks = [comment_block(MIB, seed) for seed in range(16)]
    with open(path, "wb") as out:
        out.write(head)
        written, i = len(head), 0
        while written < size:
            block = blocks[i % len(blocks)][:size - written]
            out.write(block)
            written += len(block)
            i += 1


def wait_for(predicate, what, timeout=900):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise RuntimeError("timed out waiting for " + what)


def one_run(env, kit, windows_temp, system32, timing_log, stream_exe, hold, started):
    for path in (timing_log, started):
        if os.path.exists(path):
            os.remove(path)
    with open(hold, "w") as f:
        f.write("hold")
    watcher = lt.Watcher({"kit": kit, "temp+": windows_temp, "system32": system32})
    with open(os.path.join(os.path.dirname(timing_log), "vantrel.log"), "wb") as out:
        launcher = subprocess.Popen(["wine", lt.windows_path(os.path.join(kit, "Vantrel.exe"))], env=env,
                                    stdout=out, stderr=subprocess.STDOUT)
        try:
            wait_for(lambda: os.path.exists(started) or launcher.poll() is not None, "the IDE")
            if launcher.poll() is not None:
                raise RuntimeError("Vantrel.exe ended before the IDE ran: exit code %d" % launcher.returncode)
            folders = [f for f in glob.glob(os.path.join(windows_temp, "Vantrel.*")) if os.path.isdir(f)]
            if len(folders) != 1:
                raise RuntimeError("expected one working folder, saw %r" % folders)
            streamed = os.path.join(folders[0], "streamed.REG")
            result = subprocess.run(["wine", stream_exe, lt.windows_path(os.path.join(kit, "registry.REG")),
                                     lt.windows_path(streamed)], env=env, capture_output=True, text=True, timeout=600)
            if result.returncode != 0:
                raise RuntimeError("stream_file.exe: " + result.stderr)
            stream = float(result.stdout.strip()) / 1000
            if os.path.getsize(streamed) != os.path.getsize(os.path.join(kit, "registry.REG")):
                raise RuntimeError("the stream wrote a file of another size")
            os.remove(streamed)
        finally:
            if os.path.exists(hold):
                os.remove(hold)
            code = launcher.wait(timeout=900)
    time.sleep(0.2)
    watcher.stop()
    if code != 0:
        raise RuntimeError("Vantrel.exe exit code %d" % code)
    timing = lt.read_timing(timing_log)
    created = [t for who, e, t in timing if who == "regedit" and e == "created"]
    done = [t for who, e, t in timing if who == "regedit" and e == "done"]
    if len(created) != 5:
        raise RuntimeError("expected 5 editor calls: %r" % timing)
    events = sorted(watcher.events)
    template_open = lt.first(events, "kit", "open", "registry.REG", after=done[1])
    written = lt.first(events, "temp", "written", "registry.REG", after=template_open)
    # The launcher's CreateProcess opens the program's file before the process exists.
    import_start = lt.first(events, "system32", "open", "regedit.exe", after=template_open)
    if not written <= import_start <= created[2]:
        raise RuntimeError("the import started at an unexpected moment")
    return import_start - template_open, written - template_open, stream


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    size = int(os.environ.get("VANTREL_TIMING_TEMPLATE_MIB", "128")) * MIB
    lt.run(["bash", os.path.join(lt.ROOT, "tools", "setup.sh")])
    lt.run(["bash", os.path.join(lt.ROOT, "tools", "wine_i386.sh")])
    os.makedirs(os.path.join(lt.ROOT, "build", "timing-logs"), exist_ok=True)
    with open(os.path.join(lt.ROOT, "build", "timing-logs", "build.log"), "wb") as out:
        lt.run(["cmake", "-S", lt.ROOT, "-B", lt.BUILD, "-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake",
                "-DCMAKE_BUILD_TYPE=Release"], cwd=lt.ROOT, stdout=out, stderr=subprocess.STDOUT)
        lt.run(["cmake", "--build", lt.BUILD, "-j2", "--target", "Vantrel", "standin_ide", "standin_regedit",
                "standin_debugger_library", "standin_control", "standin_strings", "standin_stream_file"],
               stdout=out, stderr=subprocess.STDOUT)

    work = tempfile.mkdtemp(prefix="vantrel_step.", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    prefix = os.path.join(work, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all", LC_ALL="C.UTF-8",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    for name in ("LANG", "LANGUAGE"):
        env.pop(name, None)
    xvfb = None
    try:
        xvfb, display = lt.start_display(work)
        env["DISPLAY"] = display
        lt.log("creating the Wine prefix %s" % prefix)
        with open(os.path.join(work, "wineboot.log"), "wb") as out:  # a pipe would hold wineboot up
            lt.run(["wineboot", "-i"], env=env, stdout=out, stderr=subprocess.STDOUT)
        lt.run(["wineserver", "-w"], env=env)
        subprocess.run(["wineserver", "-p"], env=env)
        system32 = os.path.join(prefix, "drive_c", "windows", "system32")
        windows_temp = os.path.join(prefix, "drive_c", "windows", "temp")
        real_editor = os.path.join(prefix, "drive_c", "vantrel_regedit")
        os.makedirs(real_editor, exist_ok=True)
        shutil.copy(os.path.join(prefix, "drive_c", "windows", "regedit.exe"), real_editor)
        shutil.copy(os.path.join(lt.BUILD, "bin", "stand_ins", "regedit.exe"), os.path.join(system32, "regedit.exe"))
        quiet = dict(env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lt.run(["wine", "reg", "add", r"HKCU\Software\Wine\DllOverrides", "/v", "regedit.exe", "/d",
                "native,builtin", "/f"], **quiet)
        for key in lt.KEYS:
            lt.run(["wine", "reg", "add", key, "/v", "RootDir", "/d", "D:\\Former Delphi7\\", "/f"], **quiet)
        kit = lt.assemble_kit(work)
        write_template(os.path.join(kit, "registry.REG"), size)
        timing_log = os.path.join(work, "timing.log")
        hold, started = os.path.join(work, "ide.hold"), os.path.join(work, "ide.started")
        env.update(VANTREL_TIMING_LOG=lt.windows_path(timing_log), VANTREL_IDE_HOLD=lt.windows_path(hold),
                   VANTREL_IDE_STARTED=lt.windows_path(started))
        stream_exe = os.path.join(lt.BUILD, "bin", "stand_ins", "stream_file.exe")

        steps, writes, streams = [], [], []
        for i in range(runs):
            step, written, stream = one_run(env, kit, windows_temp, system32, timing_log, stream_exe, hold,
                                            started)
            lt.log("run %d of %d: template step %.1f ms (written after %.1f ms), stream %.1f ms, %.2f" %
                   (i + 1, runs, step * 1000, written * 1000, stream * 1000, step / stream))
            steps.append(step)
            writes.append(written)
            streams.append(stream)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        if xvfb:
            lt.stop_display(xvfb)
        if not os.environ.get("VANTREL_TIMING_KEEP"):
            shutil.rmtree(work, ignore_errors=True)

    print("The template step through %s, %d MiB template, Wine %s on %s, work on %s (%d runs)" %
          (os.environ.get("VANTREL_TIMING_EXE") or "build/win32/bin/Vantrel.exe", size // MIB,
           subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip(),
           os.uname().machine, os.path.dirname(work), runs))
    print()
    print("| run | template step, ms | of which up to the copy's writing handle closed | stream, ms | step / stream |")
    print("|---|---|---|---|---|")
    for i, (step, written, stream) in enumerate(zip(steps, writes, streams)):
        print("| %d | %.1f | %.1f | %.1f | %.2f |" % (i + 1, step * 1000, written * 1000, stream * 1000, step / stream))
    ratios = [s / t for s, t in zip(steps, streams)]
    print("| median | %.1f | %.1f | %.1f | %.2f |" % (statistics.median(steps) * 1000, statistics.median(writes) * 1000,
                                                    statistics.median(streams) * 1000, statistics.median(ratios)))


if __name__ == "__main__":
    main()
