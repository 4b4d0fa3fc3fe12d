#!/usr/bin/env python3
"""The launcher's own time, step by step, on the sample launcher folder under Wine.

    python3 tools/launcher_timing.py [runs]      (default 3; prints medians)

Builds Vantrel.exe and the stand-ins (build/win32), assembles the sample launcher folder
as tools/run_sample.sh does, and runs the launcher on a private 32-bit Wine prefix and Xvfb
display, on a machine where the IDE's keys exist under both roots. The stand-in IDE ends
at once. Nothing in the launcher is timed from inside: the times come from outside.

- Linux inotify on the launcher folder, the run's working folder (a new folder in the Windows
  folder's Temp, watched from the moment it appears; an earlier launcher's temporary folder
  too) and system32: the template opened, the relocated template written (the handle that
  wrote it closed, while another holds it), the first copy's temporary file created in system32
  and each copy renamed into place (for an earlier launcher, its staged-files journal created and
  each copy closed), each deletion. Wine's file operations are Linux file operations; an event's
  time is when this script read it.
- A timing log the stand-ins append to (VANTREL_TIMING_LOG, and C:\vantrel_timing.log for the
  learner, which gets no variable of the launcher's): when Windows created each
  registry editor, RegSvr32 and IDE process (that is, when the launcher started it) and
  when each finished its work; and when the debugger library was called to learn its
  registration, in whatever process.
- The launcher's end: when the Linux process that runs it exits.

The cycle's start is taken as the start of the first registry editor (after the
administrator check and the look for leftovers of an interrupted run, which touch no file).
Every registry editor call here is the stand-in, which starts Wine's own editor in turn:
two program starts of Wine, under qemu on this kind of machine.

On a bare Xvfb, Wine's X11 driver waits two seconds for a window manager to withdraw the
launcher's window at its end ("wait_for_withdrawn_state ... wait timed out" with
VANTREL_TIMING_WINEDEBUG=+process); the last line of the table holds that wait.
VANTREL_TIMING_KEEP=1 keeps the work folder (prefix, logs) in /tmp for a look;
VANTREL_TIMING_EXE=PATH times that Vantrel.exe (another build, an older one) with this tree's
stand-ins; VANTREL_TIMING_SERVERS=0 leaves the stand-in COM servers out of the kit's run-time files.
"""
import ctypes
import os
import pwd
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "win32")
SYSTEM_FILES = ["AMERICAN.VTD", "CFX32.OCX", "MFCANS32.DLL", "OC30.DLL", "qtintf70.dll", "rtl70.bpl",
                "stdvcl32.dll", "stdvcl40.dll", "VCF132.OCX", "VCFI32.OCX", "VCFIDL32.DLL", "VCFIWZ32.DLL",
                "vcl70.bpl", "vclactnband70.bpl", "vcljpg70.bpl", "vclshlctrls70.bpl", "vclsmp70.bpl",
                "vclx70.bpl", "VSPELL32.DLL", "VSPELL32.OCX"]
KEYS = [r"HKLM\SOFTWARE\Borland\Delphi\7.0", r"HKCU\Software\Borland\Delphi\7.0"]

IN_MODIFY, IN_OPEN, IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE, IN_DELETE = 0x02, 0x20, 0x08, 0x80, 0x100, 0x200
EVENT_NAMES = {IN_MODIFY: "modified", IN_OPEN: "open", IN_CLOSE_WRITE: "written", IN_MOVED_TO: "moved",
               IN_CREATE: "created", IN_DELETE: "deleted"}


def log(text):
    print(text, file=sys.stderr, flush=True)


def run(args, **kwargs):
    return subprocess.run(args, check=True, **kwargs)


class Watcher:
    """Linux inotify on a few folders, read on a thread: (time, folder tag, event, name). A
    folder made in one tagged with a trailing "+" is watched too, under the tag without it."""

    def __init__(self, folders):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.tags, self.paths = {}, {}
        for tag, path in folders.items():
            self._watch(tag, path)
        self.events = []
        self.stopping = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _watch(self, tag, path):
        wd = self.libc.inotify_add_watch(self.fd, os.fsencode(path),
                                         IN_MODIFY | IN_OPEN | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE)
        if wd < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch " + path)
        self.tags[wd], self.paths[wd] = tag, path

    def _read(self):
        while not self.stopping:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            now = time.time()
            try:
                data = os.read(self.fd, 1 << 16)
            except BlockingIOError:
                continue
            at = 0
            while at + 16 <= len(data):
                wd, mask, _cookie, length = (int.from_bytes(data[at + i:at + i + 4], "little") for i in (0, 4, 8, 12))
                name = data[at + 16:at + 16 + length].rstrip(b"\0").decode("utf-8", "replace")
                at += 16 + length
                tag = self.tags.get(wd, "?")
                if tag.endswith("+") and mask & IN_CREATE and os.path.isdir(os.path.join(self.paths[wd], name)):
                    self._watch(tag[:-1], os.path.join(self.paths[wd], name))
                for bit, event in EVENT_NAMES.items():
                    if mask & bit:
                        self.events.append((now, tag.rstrip("+"), event, name))

    def stop(self):
        self.stopping = True
        self.thread.join()
        os.close(self.fd)


def assemble_kit(work):
    kit = os.path.join(work, "Delphi7 Kit")
    bin_dir = os.path.join(kit, "Files", "Delphi7", "Bin")
    dlls = os.path.join(kit, "dlls_etc")
    os.makedirs(bin_dir)
    os.makedirs(dlls)
    for name in ("info.ini", "registry.REG", "README.txt"):
        shutil.copy(os.path.join(ROOT, "sample", name), kit)
    shutil.copy(os.environ.get("VANTREL_TIMING_EXE") or os.path.join(BUILD, "bin", "Vantrel.exe"),
                os.path.join(kit, "Vantrel.exe"))
    stand_ins = os.path.join(BUILD, "bin", "stand_ins")
    shutil.copy(os.path.join(stand_ins, "delphi32.exe"), bin_dir)
    shutil.copy(os.path.join(stand_ins, "BORdbk70.dll"), dlls)
    for name in SYSTEM_FILES:
        with open(os.path.join(dlls, name), "wb") as f:
            f.write(b"Vantrel sample stand-in for the run-time file %s\r\n" % name.encode())
    # Two COM servers among them, as the IDE's own: an ActiveX control and a type library holder
    # (VANTREL_TIMING_SERVERS=0: text stand-ins in their place, as for a launcher before them).
    if os.environ.get("VANTREL_TIMING_SERVERS", "1") != "0":
        shutil.copy(os.path.join(stand_ins, "control.ocx"), os.path.join(dlls, "CFX32.OCX"))
        shutil.copy(os.path.join(stand_ins, "strings.dll"), os.path.join(dlls, "stdvcl40.dll"))
    return kit


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def lock_owner(n):
    """The process id in display n's lock file; None when there is none or it cannot be read."""
    try:
        with open("/tmp/.X%d-lock" % n) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def start_display(work):
    """An Xvfb of its own among :80 to :89. A display whose lock names a process that has ended
    is free: Xvfb takes such a lock over."""
    for n in range(80, 90):
        owner = lock_owner(n)
        if owner is not None and os.path.exists("/proc/%d" % owner):
            continue
        out = open(os.path.join(work, "xvfb.log"), "wb")
        xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                stdout=out, stderr=subprocess.STDOUT)
        for _ in range(100):
            if xvfb.poll() is not None:
                break
            if lock_owner(n) == xvfb.pid and os.path.exists("/tmp/.X11-unix/X%d" % n):
                return xvfb, ":%d" % n
            time.sleep(0.05)
        stop_display(xvfb)
    raise RuntimeError("no free X display in :80-:89")


def stop_display(xvfb):
    """Asked to end, Xvfb removes its lock and socket; killed, it leaves them behind."""
    if xvfb.poll() is None:
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
    xvfb.wait()


def first(events, tag, event, name, after=0.0):
    for t, tg, ev, nm in events:
        if t >= after and tg == tag and ev == event and nm.lower() == name.lower():
            return t
    raise LookupError("no %s %s %s" % (tag, event, name))


def read_timing(path):
    """[(who, event, time)] in the order written."""
    lines = []
    with open(path, "rb") as f:
        for raw in f.read().decode("ascii", "replace").splitlines():
            parts = raw.split()
            if len(parts) == 3:
                lines.append((parts[0], parts[1], float(parts[2])))
    return lines


def one_run(env, kit, temp_dir, windows_temp, system32, timing_log):
    open(timing_log, "w").close()  # empty, and there: the stand-ins in the learner look for it
    watcher = Watcher({"kit": kit, "temp": temp_dir, "temp+": windows_temp, "system32": system32})
    with open(os.path.join(os.path.dirname(kit), "vantrel.log"), "wb") as out:  # the work folder
        launcher = subprocess.Popen(["wine", windows_path(os.path.join(kit, "Vantrel.exe"))],
                                    env=dict(env, WINEDEBUG=os.environ.get("VANTREL_TIMING_WINEDEBUG", "-all")),
                                    stdout=out, stderr=subprocess.STDOUT)
        code = launcher.wait(timeout=600)
    exited = time.time()
    time.sleep(0.2)
    watcher.stop()
    if code != 0:
        raise RuntimeError("Vantrel.exe exit code %d" % code)
    events = sorted(watcher.events)
    timing = read_timing(timing_log)

    editors = [(t, e) for who, e, t in timing if who == "regedit"]
    created = [t for t, e in editors if e == "created"]
    done = [t for t, e in editors if e == "done"]
    ide_created = next(t for who, e, t in timing if who == "ide" and e == "created")
    ide_done = next(t for who, e, t in timing if who == "ide" and e == "done")
    before_ide = [i for i, t in enumerate(created) if t < ide_created]
    after_ide = [i for i, t in enumerate(created) if t > ide_done]
    if len(before_ide) != 3 or len(after_ide) != 2:
        raise RuntimeError("expected 3 editor calls before the IDE and 2 after: %r" % timing)

    start = created[0]
    template_open = first(events, "kit", "open", "registry.REG", after=done[1])
    relocated = first(events, "temp", "written", "registry.REG", after=template_open)
    # Each copy is written under a temporary name of the run's own and renamed into place once
    # whole; a launcher before that (VANTREL_TIMING_EXE) wrote a journal first and copied each
    # file under its own name.
    staged = {n.lower() for n in SYSTEM_FILES + ["BORdbk70.dll"]}
    try:
        copies_start = first(events, "temp", "created", "vantrel_staged.txt", after=relocated)
        placed = "written"
    except LookupError:
        copies_start = next(t for t, tag, ev, name in events
                            if t >= relocated and tag == "system32" and ev == "created" and name.endswith(".tmp"))
        placed = "moved"
    copies = [t for t, tag, ev, name in events
              if tag == "system32" and ev == placed and name.lower() in staged and copies_start <= t <= ide_created]
    if len(copies) != len(SYSTEM_FILES) + 1:  # and the debugger library
        raise RuntimeError("expected %d copies into system32, saw %d" % (len(SYSTEM_FILES) + 1, len(copies)))
    deletions = [t for t, tag, ev, name in events if ev == "deleted" and t > ide_done and tag in ("temp", "system32")]
    restore_start, restore_end = created[after_ide[0]], done[after_ide[-1]]
    files_end = max(deletions)

    # The debugger library's registration is learned (its DllRegisterServer called, logged by the
    # stand-in wherever it runs) and recorded before RegSvr32 starts.
    regsvr32 = next(t for who, e, t in timing if who == "regsvr32" and e == "created")
    called = next((t for who, e, t in timing if who == "learner" and e == "called"), copies[-1])
    prepare = [
        ("backups: two registry editor runs (/a)", start, done[1]),
        ("machine key removed, info.ini read", done[1], template_open),
        ("relocation of the template", template_open, relocated),
        ("relocated template kept held for reading, then imported: one registry editor run (/s)", relocated,
         copies_start),
        ("copies: 21 files into system32", copies_start, copies[-1]),
        ("the debugger library's registration: up to its DllRegisterServer's call", copies[-1], called),
        ("... from that call to RegSvr32's start: learned and recorded", called, regsvr32),
        ("registration: RegSvr32", regsvr32, ide_created),
    ]
    cleanup = [
        ("both keys removed", ide_done, restore_start),
        ("restore: two registry editor runs (/s)", restore_start, restore_end),
        ("backups, template, 21 system files deleted", restore_end, files_end),
        ("launcher process ends (seen from Linux)", files_end, exited),
    ]
    calls = [d - c for c, d in zip(created, done)]
    return {
        "prepare": [(name, b - a) for name, a, b in prepare],
        "prepare total": ide_created - start,
        "cleanup": [(name, b - a) for name, a, b in cleanup],
        "cleanup total": exited - ide_done,
        "editor call": statistics.median(calls),
    }


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    run(["bash", os.path.join(ROOT, "tools", "setup.sh")])
    run(["bash", os.path.join(ROOT, "tools", "wine_i386.sh")])
    os.makedirs(os.path.join(ROOT, "build", "timing-logs"), exist_ok=True)
    with open(os.path.join(ROOT, "build", "timing-logs", "build.log"), "wb") as out:
        run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake",
             "-DCMAKE_BUILD_TYPE=Release"], cwd=ROOT, stdout=out, stderr=subprocess.STDOUT)
        run(["cmake", "--build", BUILD, "-j2", "--target", "Vantrel", "standin_ide", "standin_regedit",
             "standin_debugger_library", "standin_control", "standin_strings"], stdout=out, stderr=subprocess.STDOUT)

    work = tempfile.mkdtemp(prefix="vantrel_timing.")
    prefix = os.path.join(work, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all", LC_ALL="C.UTF-8",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    for name in ("LANG", "LANGUAGE"):
        env.pop(name, None)
    xvfb = None
    try:
        xvfb, display = start_display(work)
        env["DISPLAY"] = display
        log("creating the Wine prefix %s" % prefix)
        with open(os.path.join(work, "wineboot.log"), "wb") as out:  # a pipe would hold wineboot up
            run(["wineboot", "-i"], env=env, stdout=out, stderr=subprocess.STDOUT)
        run(["wineserver", "-w"], env=env)
        subprocess.run(["wineserver", "-p"], env=env)
        system32 = os.path.join(prefix, "drive_c", "windows", "system32")
        temp_dir = os.path.join(prefix, "drive_c", "users", pwd.getpwuid(os.getuid()).pw_name, "Temp")
        windows_temp = os.path.join(prefix, "drive_c", "windows", "temp")
        # The stand-in hands its work to Wine's own 32-bit editor, kept where it looks for it.
        real_editor = os.path.join(prefix, "drive_c", "vantrel_regedit")
        os.makedirs(real_editor, exist_ok=True)
        shutil.copy(os.path.join(prefix, "drive_c", "windows", "regedit.exe"), real_editor)
        shutil.copy(os.path.join(BUILD, "bin", "stand_ins", "regedit.exe"), os.path.join(system32, "regedit.exe"))
        quiet = dict(env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run(["wine", "reg", "add", r"HKCU\Software\Wine\DllOverrides", "/v", "regedit.exe", "/d", "native,builtin",
             "/f"], **quiet)
        # A machine with the IDE installed: both keys are backed up and put back.
        for key in KEYS:
            run(["wine", "reg", "add", key, "/v", "RootDir", "/d", "D:\\Former Delphi7\\", "/f"], **quiet)
        kit = assemble_kit(work)
        timing_log = os.path.join(prefix, "drive_c", "vantrel_timing.log")
        env["VANTREL_TIMING_LOG"] = windows_path(timing_log)

        results = []
        for i in range(runs):
            log("run %d of %d" % (i + 1, runs))
            results.append(one_run(env, kit, temp_dir, windows_temp, system32, timing_log))
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        if xvfb:
            stop_display(xvfb)
        if not os.environ.get("VANTREL_TIMING_KEEP"): shutil.rmtree(work, ignore_errors=True)

    def ms(values):
        return "%.0f" % (statistics.median(values) * 1000)

    print("The launcher's own time on the sample launcher folder, Wine %s on %s (%d runs, medians, ms)" %
          (subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip(),
           os.uname().machine, runs))
    print()
    print("| step | ms |")
    print("|---|---|")
    for phase, total, label in (("prepare", "prepare total", "from the first registry editor's start to the IDE's start"),
                                ("cleanup", "cleanup total", "from the IDE's end to the launcher's end")):
        for index, (name, _) in enumerate(results[0][phase]):
            print("| %s | %s |" % (name, ms([r[phase][index][1] for r in results])))
        print("| **%s** | **%s** |" % (label, ms([r[total] for r in results])))
    print()
    print("one registry editor call (stand-in and Wine's editor, from its start to its end): %s ms" %
          ms([r["editor call"] for r in results]))


if __name__ == "__main__":
    main()
