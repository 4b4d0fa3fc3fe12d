"""A test bed that runs the real Vantrel.exe under Wine and watches the machine.

One `WineBed` is one private Windows machine, 32-bit or 64-bit: its own Wine
prefix (a copy of a pristine prefix that is built once per Wine version and
prefix kind and kept under /tmp), its own wineserver (kept alive with
`wineserver -p` so each program starts in about a second) and its own Xvfb
display, one of :92 to :99, taken with a lock file so that test modules can run
side by side. Everything it starts it stops by
process id; `stop()` ends the wineserver with `wineserver -k` and removes the
prefix.

In a 64-bit prefix (kind WIN64) the launcher, the IDE and the stand-ins are
32-bit programs under WoW64: their system32 is drive_c/windows/syswow64 on disk
and their HKLM\SOFTWARE is SOFTWARE\Wow6432Node. `bed.system32`, the registry
calls and `snapshot()` follow that 32-bit view in both kinds; the snapshot also
holds the 64-bit view of HKLM\SOFTWARE\Borland and the 64-bit system32, which
the launcher must never touch (`BedTestCase.assert_other_view_untouched`).

Environment
    VANTREL_BIN        folder holding Vantrel.exe (the cross build's bin folder)
    VANTREL_STAND_INS  folder of the stand-ins (default: $VANTREL_BIN/stand_ins)
    VANTREL_KEEP_BED   set to 1 to keep the prefix after the tests, for a look

Stand-ins (tools/stand_ins), all reached through this module:
    delphi32.exe  the IDE: writes a report beside itself (command line, current
                  folder, temp/windir, what it sees of Form3 and the application
                  window, and the lines of an optional checks file), appends a
                  line to "started", then waits while "hold" exists beside it.
    BORdbk70.dll  the debugger library: registers itself as a COM server does (class,
                  ProgID, type library, interface, through HKEY_CLASSES_ROOT) and logs
                  its own path to C:\\vantrel_regsvr.log; BORdbk70_fails.dll fails to.
    regedit.exe   the registry editor for system32: logs each call to
                  C:\\vantrel_regedit.log, turns /a into Wine's /e, passes the
                  rest to C:\\vantrel_regedit\\regedit.exe (the bed's copy of
                  Wine's 32-bit editor, taken where the launcher would find it
                  in the pristine prefix); while C:\\vantrel_regedit.hold
                  exists it waits after logging (so a test can look at the
                  machine in the middle of a cleanup); when
                  C:\\vantrel_regedit.pause holds N, call N waits after its
                  work until that file goes (to change the machine between
                  two calls).
    with_env.exe  starts a program with changed environment / current folder.
    boxes.exe     reads and answers message boxes; reports the launcher windows.
    tasks.exe     lists and ends Windows processes by image name, as Windows
                  sees them, however Wine runs them on this machine.
    hold_lock.exe holds a named mutex open until the test lets it go: as another
                  launcher holds its instance lock, or as any other program may.

Typical use

    class LauncherTest(winebed.BedTestCase):        # one bed per test class
        regedit_stand_in = True                     # install the /a-capable editor

        def test_run(self):
            kit = self.bed.launcher_folder("Kit ü")  # a full launcher folder
            run = self.bed.start_launcher(kit)
            kit.wait_ide_started()
            report = kit.ide_reports()[0]           # dict of the IDE's report
            state = self.bed.snapshot()             # registry, system32, temp, logs
            kit.release_ide()
            self.assertEqual(run.wait(), 0)

API (all paths given to Windows are Windows paths; `win_path()` converts)
    WineBed(name, regedit_stand_in=False, kind=WIN32|WIN64)   .start() / .stop(), or `with`
    bed.wine(args, timeout=120, check=False, env=None, encoding="cp1252")
                                   -> (returncode, stdout text); bed.oem_encoding
    bed.win_path(linux_path) / bed.linux_path(windows_path)
    bed.drive_c, bed.system32, bed.temp_dir, bed.windows_temp (Linux paths), bed.temp_win;
    bed.working_folders() -> the launcher's working folders: lower-case name -> listing
    bed.native_system32: the 64-bit system32 in a 64-bit prefix, else None
    bed.install_regedit_stand_in()
    bed.set_windows_version(version, exe="Vantrel.exe")  e.g. "win98"; None removes
    bed.reg_query(key, view=32) -> text or None when the key is absent
    bed.reg_tree(key, view=32) -> {subkey path: {value name: (type, data)}} or None
                  (view 64 reaches the 64-bit view of a 64-bit prefix)
    bed.reg_add(key, name=None, data=None, type="REG_SZ")   bed.reg_delete(key)
    bed.reg_import(text, encoding="cp1252")  imports with Wine's own 32-bit regedit /s
    bed.launcher_folder(name, parent=None, ide="stand-in"|"missing"|"text",
                        info_ini=..., registry_template=..., dlls=ALL|[names],
                        debugger_library=True, hold=True) -> LauncherFolder
    bed.start_launcher(folder, env=None, unset=(), cwd=None, exe=None, args=()) -> LauncherRun
    run.wait(timeout) -> exit code;  run.kill() -> 1 (fails if the launcher's
                  Windows process was not found while it ran);  run.running()
    bed.windows_pids(image, ...) -> Windows process ids of those images
    bed.windows_processes(image, ...) -> [(process id, parent's id)]
    bed.kill_windows_pid(pid)  ends that one process (the launcher and not its learner)
    bed.kill_windows_process(image, ...) -> number of processes ended
    bed.boxes() -> [Box];  bed.wait_box(caption=None, timeout) -> Box
    bed.wait_no_box(timeout);  bed.press(caption, id);  bed.click(caption, id)
    bed.key(caption, "enter"|"escape");  bed.close_box(caption) (frame close)
    bed.window_state() -> {"form3": Window|None, "application": Window|None}
    bed.close_form()   WM_CLOSE to Form3 from outside
    bed.close_form_at_once() -> process that closes Form3 the moment it appears, returned
                  once it looks
    bed.close_form_and_wait()  WM_CLOSE sent to Form3: returns once it was handled
    bed.send_to_all(timeout) -> {"form3": ms, "all": ms}: another program's SendMessage
                  to Form3, then to all top-level windows (raises on timeout)
    bed.end_session() -> process of `wineboot --end-session` (a logoff or shutdown)
    bed.end_ide_session()  the stand-in IDE's own session end, through its
                  message-only window, which wineboot does not reach
    bed.window_exists(caption)  a visible top-level window with that caption
    bed.snapshot() -> MachineState (hklm, hkcu: reg_tree; system32, temp: name ->
                  FileInfo; regsvr_log; regedit_log: raw call/runs/exit lines;
                  working: the working folders; records: reg_tree of the staged runs' record;
                  native_borland, native_system32: the 64-bit view, or None);
                  before.system32_changes(after) -> (added, removed, changed)
    bed.regsvr_log() -> ["register PATH", ...] by RegSvr32;  bed.registration() -> the
                  keys registering the stand-in library writes;  bed.regedit_log() -> the command
                  lines the editor was called with
    bed.hold_regedit(), bed.release_regedit()  pause every editor call (e.g. the
                  restore, to look at the machine while cleanup waits for it)
    bed.ignore_regedit_calls([part, ...]), bed.stop_ignoring_regedit_calls()  the
                  editor stand-in ends with 0 and does nothing for a call whose command
                  line holds one of the parts (an editor a policy stops)
    bed.pause_regedit_after(n), bed.wait_regedit_paused(n, timeout, run=None),
    bed.resume_regedit()  hold the launcher right after editor call n (counted
                  since the last reset) has done its work
    with bed.holding_lock(name, as_launcher=False) as state:  another process holds the
                  named mutex (e.g. Global\\Vantrel.LaunchCycle) for the block, made as a
                  launcher makes its lock or plainly; state is "created", or "exists" when
                  the object was there already
    bed.map_drive(letter, linux_folder) -> "K:\\"; bed.unmap_drive(letter)
                  a further Wine drive; win_path/linux_path know it, so a
                  launcher folder made there (even at its root) gets K:\\ paths
    bed.listing(linux_folder) -> name -> FileInfo, as snapshot() lists folders
    bed.reset()   ends leftover launchers/IDEs, removes the IDE keys, staged
                  system files, temp files and logs: a clean machine per test
    folder.wait_ide_started(count=1, timeout=180, run=None)  fails early when run ends
    folder.ide_reports(), folder.start_count(), folder.hold_ide(), folder.release_ide()
    folder.write_checks([...])  lines for the IDE's report: "file PATH",
                                "key HKLM\\PATH", "value HKLM\\PATH|NAME", the
                                attempts "write PATH", "delete PATH", "rename PATH",
                                and the IDE's own work "setvalue HKCU\\PATH|NAME=DATA",
                                "deletevalue HKCU\\PATH|NAME", in that order;
                                start_launcher hands them to the IDE
    folder.ask_ide_about_staging()  checks of the relocated values and the 21 files

Test classes (BedTestCase): `prefix_kind` picks the kind of the class's bed;
in_64_bit_prefix(TestClass, "test_name", ...) is TestClass again with just those
tests, in a 64-bit prefix. Shared checks: assert_machine_as_before(before, after),
assert_other_view_untouched(before, now), assert_ide_saw_staging(folder).

Wine facts the tests rely on (besides the shared notes): Wine quotes an
unquoted program path that holds blanks before the child sees its command line,
so an unquoted IDE path shows only through what the system's search starts (put
a decoy at the first blank, as test_launcher_window does); `wine reg` writes in
the OEM code page when its output is redirected.
"""
import contextlib
import dataclasses
import fcntl
import hashlib
import os
import shutil
import subprocess
import tempfile
import time
import unittest

IDE_KEY = r"SOFTWARE\Borland\Delphi\7.0"
HKLM_IDE_KEY = "HKEY_LOCAL_MACHINE\\" + IDE_KEY
HKCU_IDE_KEY = "HKEY_CURRENT_USER\\" + IDE_KEY

DEBUGGER_LIBRARY = "BORdbk70.dll"
# What registering the stand-in debugger library writes through HKEY_CLASSES_ROOT, which lands
# under either root's classes; and where the launcher learns that.
REGISTRATION_CLSID = "{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F50}"
REGISTRATION_PROGID = "Vantrel.StandInDebugger.70"
REGISTRATION_LIBID = "{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F51}"
REGISTRATION_IID = "{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F52}"
REGISTRATION_KEYS = [root + "\\SOFTWARE\\Classes\\" + key
                     for root in ("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER")
                     for key in ("CLSID\\" + REGISTRATION_CLSID, REGISTRATION_PROGID, "TypeLib\\" + REGISTRATION_LIBID,
                                 "Interface\\" + REGISTRATION_IID)]
REGISTRATION_SCRATCH = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel registration scratch"
# What registering the stand-in COM servers among the run-time files writes (tools/stand_ins/com_server.cpp):
# an ActiveX control (staged as CFX32.OCX) and a library with a type library alone (as stdvcl40.dll).
CONTROL_CLSID = "{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F60}"
CONTROL_LIBID = "{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F61}"
CONTROL_IID = "{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F62}"
STRINGS_LIBID = "{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F71}"
STRINGS_IID = "{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F72}"
SERVER_KEYS = [root + "\\SOFTWARE\\Classes\\" + key
               for root in ("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER")
               for key in ("CLSID\\" + CONTROL_CLSID, "TypeLib\\" + CONTROL_LIBID, "TypeLib\\" + STRINGS_LIBID,
                           "Interface\\" + CONTROL_IID, "Interface\\" + STRINGS_IID)]
# Where an earlier version of the launcher recorded a killed run's registration.
REGISTRATION_RECORDS = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel registration backup"
# Where the launcher records each run while something of it is staged, and where it keeps the
# run's files (the Windows folder's Temp, in a folder named Vantrel.<16 hexadecimal digits>).
STAGED_RUNS = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel staged runs"
SYSTEM_FILES = [
    "AMERICAN.VTD", "CFX32.OCX", "MFCANS32.DLL", "OC30.DLL", "qtintf70.dll",
    "rtl70.bpl", "stdvcl32.dll", "stdvcl40.dll", "VCF132.OCX", "VCFI32.OCX",
    "VCFIDL32.DLL", "VCFIWZ32.DLL", "vcl70.bpl", "vclactnband70.bpl", "vcljpg70.bpl",
    "vclshlctrls70.bpl", "vclsmp70.bpl", "vclx70.bpl", "VSPELL32.DLL", "VSPELL32.OCX",
]
ALL = object()

WIN32, WIN64 = "win32", "win64"   # prefix kinds (WINEARCH)
NATIVE_BORLAND_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland"  # watched in the 64-bit view

DEFAULT_INFO_INI = "[General]\r\nrootdir=xx\\Program Files\\Borland\\Delphi7\r\nispebuild=0\r\n"
DEFAULT_TEMPLATE = (
    "REGEDIT4\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
    "\"RootDir\"=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\\"\r\n"
    "\"App\"=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\Bin\\\\delphi32.exe\"\r\n"
    "\"ProductCode\"=\"{00000000-0000-0000-0000-000000000000}\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0\\Library]\r\n"
    "\"Search Path\"=\"$(DELPHI)\\\\Lib;$(DELPHI)\\\\Bin;$(DELPHI)\\\\Imports\"\r\n"
    "\"Package DPL Output\"=\"c:\\\\program files\\\\borland\\\\delphi7\\\\Projects\\\\Bpl\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0\\Globals]\r\n"
    "\"ForceEnvOptionsUpdate\"=\"1\"\r\n"
    "\r\n"
)

# A machine key and a user key of a machine's own, as the tests fill them in beforehand.
PREFILLED_KEYS = (
    "REGEDIT4\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
    "\"RootDir\"=\"D:\\\\Delphi7\\\\\"\r\n"
    "\"Version\"=dword:00000007\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0\\Known Packages]\r\n"
    "\"D:\\\\Delphi7\\\\Bin\\\\dclstd70.bpl\"=\"Standard Components\"\r\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0\\Editor\\Options]\r\n"
    "\"Editor Font\"=\"Courier New\"\r\n"
    "\"Tab Stops\"=hex:32,00\r\n\r\n")

REGSVR_LOG = "vantrel_regsvr.log"     # in C:\
REGEDIT_LOG = "vantrel_regedit.log"   # in C:\
REGEDIT_HOLD = "vantrel_regedit.hold"  # in C:\
REGEDIT_PAUSE = "vantrel_regedit.pause"  # in C:\
REGEDIT_IGNORE = "vantrel_regedit.ignore"  # in C:\
REAL_REGEDIT = "C:\\vantrel_regedit\\regedit.exe"  # Wine's own 32-bit editor, where the stand-in looks

DISPLAYS = range(92, 100)
_TEMPLATE_ROOT = "/tmp/vantrel-e2e-template"


class BedError(RuntimeError):
    pass


def _wait_for(predicate, timeout, interval=0.2, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def _unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            out.append({"\\": "\\", "r": "\r", "n": "\n", "t": "\t"}.get(nxt, "\\" + nxt))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def stand_ins_dir():
    explicit = os.environ.get("VANTREL_STAND_INS")
    if explicit:
        return explicit
    return os.path.join(vantrel_bin(), "stand_ins")


def vantrel_bin():
    folder = os.environ.get("VANTREL_BIN")
    if not folder:
        raise BedError("VANTREL_BIN is not set (the cross build's bin folder)")
    return folder


def _wine_version():
    out = subprocess.run(["wine", "--version"], capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        raise BedError("wine does not run here (see tools/wine_i386.sh): " + out.stderr.strip())
    return out.stdout.strip()


@dataclasses.dataclass
class Window:
    visible: bool
    left: int
    top: int
    right: int
    bottom: int
    client_width: int
    client_height: int
    style: int
    exstyle: int

    @property
    def topmost(self):
        return bool(self.exstyle & 0x8)

    @property
    def toolwindow(self):
        return bool(self.exstyle & 0x80)


@dataclasses.dataclass
class Control:
    cls: str
    id: int
    style: int
    visible: bool
    text: str


@dataclasses.dataclass
class Box:
    hwnd: str
    pid: int
    cls: str
    caption: str
    focus_id: int
    style: int
    controls: list

    @property
    def text(self):
        """The message: the longest static text, as the box shows it (also letters the
        ANSI code page cannot write)."""
        texts = [c.text for c in self.controls if c.cls.lower() == "static" and c.text]
        return max(texts, key=len) if texts else ""

    @property
    def buttons(self):
        return [(c.id, c.text) for c in self.controls if c.cls.lower() == "button"]

    def default_button_id(self):
        for c in self.controls:
            if c.cls.lower() == "button" and (c.style & 0xF) == 1:  # BS_DEFPUSHBUTTON
                return c.id
        return None


@dataclasses.dataclass
class FileInfo:
    size: int
    sha1: str
    mtime: float
    readonly: bool


@dataclasses.dataclass
class MachineState:
    hklm: object          # reg_tree of the machine key, None when absent
    hkcu: object          # reg_tree of the user key, None when absent
    system32: dict        # lower-case name -> FileInfo
    temp: dict            # lower-case name -> FileInfo
    regsvr_log: list
    regedit_log: list
    # The launcher's own: its working folders in the Windows folder's Temp (lower-case name ->
    # listing of the folder) and its record of staged runs (reg_tree, None when absent).
    working: dict = None
    records: object = None
    # The 64-bit view of a 64-bit prefix, which the 32-bit launcher must leave alone;
    # None in a 32-bit prefix.
    native_borland: object = None   # reg_tree of HKLM\SOFTWARE\Borland, 64-bit view
    native_system32: dict = None    # the 64-bit system32: lower-case name -> FileInfo

    def system32_changes(self, later):
        """(added, removed, changed) names between this state and a later one."""
        return _changes(self.system32, later.system32)

    def temp_changes(self, later):
        return _changes(self.temp, later.temp)


def _changes(before, after):
    added = sorted(set(after) - set(before))
    removed = sorted(set(before) - set(after))
    changed = sorted(n for n in set(before) & set(after)
                     if (before[n].sha1, before[n].mtime) != (after[n].sha1, after[n].mtime))
    return added, removed, changed


def _listing(folder, hashes=True):
    result = {}
    if not os.path.isdir(folder):
        return result
    for entry in os.scandir(folder):
        if not entry.is_file(follow_symlinks=False):
            continue
        st = entry.stat(follow_symlinks=False)
        digest = ""
        if hashes and st.st_size <= 4 << 20:  # Wine's own big libraries: size and time suffice
            with open(entry.path, "rb") as f:
                digest = hashlib.sha1(f.read()).hexdigest()
        result[entry.name.lower()] = FileInfo(st.st_size, digest, st.st_mtime, not (st.st_mode & 0o200))
    return result


class LauncherFolder:
    """A launcher folder on the bed's disk, with the stand-in IDE's files."""

    def __init__(self, bed, path):
        self.bed = bed
        self.path = path
        self.win = bed.win_path(path)
        self.exe = os.path.join(path, "Vantrel.exe")
        # At a drive root (K:\) the launcher still appends "\Files..." to the folder as it is.
        self.exe_win = self.win.rstrip("\\") + "\\Vantrel.exe"
        self.ide_dir = os.path.join(path, "Files", "Delphi7", "Bin")
        self.ide_win = self.win + "\\Files\\Delphi7\\Bin\\delphi32.exe"
        self.report_path = os.path.join(self.ide_dir, "ide_report.txt")
        self.started_path = os.path.join(self.ide_dir, "started")
        self.hold_path = os.path.join(self.ide_dir, "hold")
        self.checks_path = os.path.join(path, "ide_checks.txt")

    def hold_ide(self):
        os.makedirs(self.ide_dir, exist_ok=True)
        open(self.hold_path, "w").close()

    def release_ide(self):
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.hold_path)

    def start_count(self):
        try:
            with open(self.started_path, "rb") as f:
                return sum(1 for line in f if line.startswith(b"started"))
        except FileNotFoundError:
            return 0

    def wait_ide_started(self, count=1, timeout=180, run=None):
        """Waits until the IDE has started `count` times; fails early if `run` ends."""
        def ready():
            if self.start_count() >= count:
                return True
            if run is not None and not run.running():
                raise BedError(f"the launcher ended (exit {run.proc.returncode}) before the IDE started")
            return False
        _wait_for(ready, timeout, what="the IDE to start")

    def ide_reports(self):
        """One dict per IDE start: command_line, current_directory, temp, windir,
        form3 / application (dicts of the window fields, or None), checks (list of
        (kind, found, what, data))."""
        try:
            with open(self.report_path, "rb") as f:
                raw = f.read().decode("cp1252")
        except FileNotFoundError:
            return []
        reports, current = [], None
        for line in raw.split("\r\n"):
            if line.startswith("begin "):
                current = {"pid": int(line.split("=", 1)[1]), "checks": []}
            elif line == "end" and current is not None:
                reports.append(current)
                current = None
            elif current is not None and line:
                kind, _, rest = line.partition(" ")
                if kind in ("file", "key", "value", "write", "delete", "rename", "setvalue", "deletevalue") \
                        and rest[:2] in ("0 ", "1 "):
                    what = _unescape(rest[2:])
                    data = None
                    if kind == "value":
                        what, _, data = what.partition("=")
                    current["checks"].append((kind, rest[0] == "1", what, data))
                    continue
                name, _, value = line.partition("=")
                if name in ("form3", "application"):
                    current[name] = _parse_window_report(value)
                else:
                    current[name] = _unescape(value)
        return reports

    def write_checks(self, lines):
        with open(self.checks_path, "w", encoding="cp1252", newline="") as f:
            f.write("".join(line + "\r\n" for line in lines))
        return self.bed.win_path(self.checks_path)

    def staging_seen_by_ide(self):
        """What the IDE should find while it runs from this folder (default info.ini
        and template): {check line: expected value data, or True for a file}."""
        root = self.win + "\\Files\\Delphi7"
        expected = {
            "value " + HKLM_IDE_KEY + "|RootDir": root + "\\",
            "value " + HKLM_IDE_KEY + "|App": root + "\\Bin\\delphi32.exe",
            "value " + HKLM_IDE_KEY + "\\Library|Package DPL Output": root + "\\Projects\\Bpl",
            "value " + HKCU_IDE_KEY + "\\Globals|ForceEnvOptionsUpdate": "1",
        }
        for name in [DEBUGGER_LIBRARY] + SYSTEM_FILES:
            expected["file C:\\windows\\system32\\" + name] = True
        return expected

    def ask_ide_about_staging(self):
        """Has the IDE report the relocated values and the staged files as it sees them."""
        self.write_checks(list(self.staging_seen_by_ide()))


def _parse_window_report(value):
    if value == "absent":
        return None
    fields = dict(part.split(":", 1) for part in value.split())
    rect = [int(v) for v in fields["rect"].split(",")]
    return {"visible": fields["visible"] == "1", "rect": rect, "topmost": fields["topmost"] == "1",
            "toolwindow": fields["toolwindow"] == "1", "exstyle": int(fields["exstyle"], 16)}


class LauncherRun:
    def __init__(self, bed, proc, image):
        self.bed = bed
        self.proc = proc
        self.image = image

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=300):
        return self.proc.wait(timeout=timeout)

    def kill(self):
        """Ends the launcher's Windows process at once, as a crash or a task manager
        would; returns how many were ended. A launcher still running that Windows
        did not list is an error: ending it some other way would hide the miss."""
        killed = self.bed.kill_windows_process(self.image)
        if killed == 0 and self.running():
            self.proc.kill()
            self.proc.wait(timeout=60)
            raise BedError(f"{self.image} runs but is not among the Windows processes of the bed")
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=60)
            raise BedError(f"wine {self.image} went on after its Windows process was ended")
        return killed


class WineBed:
    def __init__(self, name="bed", regedit_stand_in=False, kind=WIN32):
        if kind not in (WIN32, WIN64):
            raise ValueError(kind)
        self.name = name
        self.kind = kind
        self.want_regedit_stand_in = regedit_stand_in
        self.prefix = None
        self.display = None
        self._display_lock = None
        self._xvfb = None
        self._scratch = None
        self._started = False
        self._drives = {}  # mapped drive letter -> Linux folder

    # ---- life cycle -------------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.stand_ins = stand_ins_dir()
        self.vantrel_exe = os.path.join(vantrel_bin(), "Vantrel.exe")
        self._scratch = tempfile.mkdtemp(prefix=f"vantrel-e2e-{self.name}-")
        try:
            self._start_display()
            template = self._template()
            self.prefix = os.path.join(self._scratch, "prefix")
            subprocess.run(["cp", "-a", template, self.prefix], check=True)
            self.drive_c = os.path.join(self.prefix, "drive_c")
            windows = os.path.join(self.drive_c, "windows")
            # The system32 a 32-bit program sees; in a 64-bit prefix the real one is 64-bit.
            self.system32 = os.path.join(windows, "syswow64" if self.kind == WIN64 else "system32")
            self.native_system32 = os.path.join(windows, "system32") if self.kind == WIN64 else None
            subprocess.run(["wineserver", "-p"], env=self.env(), check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._started = True
            rc, out = self.wine(["cmd", "/c", "echo %TEMP%"], check=True)
            self.temp_win = out.strip().splitlines()[-1].strip()
            rc, out = self.wine(["reg", "query", r"HKLM\System\CurrentControlSet\Control\Nls\CodePage",
                                 "/v", "OEMCP"], check=True)
            self.oem_encoding = "cp" + out.split()[-1]
            "".encode(self.oem_encoding)  # an unknown code page fails here, not later
            self.temp_dir = self.linux_path(self.temp_win)
            self.windows_temp = os.path.join(windows, "temp")
            self.pristine_system32 = set(_listing(self.system32, hashes=False))
            self._copy_real_regedit()
            if self.want_regedit_stand_in:
                self.install_regedit_stand_in()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        if self._started:
            with contextlib.suppress(Exception):
                self.kill_windows_process("Vantrel.exe", "delphi32.exe", "with_env.exe", "boxes.exe", "regedit.exe",
                                          "hold_lock.exe")
            with contextlib.suppress(Exception):
                subprocess.run(["wineserver", "-k"], env=self.env(), timeout=60,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with contextlib.suppress(Exception):
                subprocess.run(["wineserver", "-w"], env=self.env(), timeout=60,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._started = False
        if self._xvfb is not None:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
                self._xvfb.wait()
            self._xvfb = None
        if self._display_lock is not None:
            self._display_lock.close()
            self._display_lock = None
        if self._scratch and os.environ.get("VANTREL_KEEP_BED") != "1":
            shutil.rmtree(self._scratch, ignore_errors=True)

    def env(self, extra=None):
        env = dict(os.environ)
        env.update({"WINEPREFIX": self.prefix or "", "WINEARCH": self.kind, "WINEDEBUG": "-all",
                    "LC_ALL": "C.UTF-8", "DISPLAY": f":{self.display}",
                    "WINEDLLOVERRIDES": "mscoree,mshtml="})
        env.pop("LANG", None)
        env.pop("LANGUAGE", None)
        if extra:
            env.update(extra)
        return env

    def _start_display(self):
        for n in DISPLAYS:
            lock = open(f"/tmp/vantrel-e2e-display-{n}.lock", "w")
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                lock.close()
                continue
            if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
                lock.close()
                continue
            log = open(os.path.join(self._scratch, f"xvfb{n}.log"), "w")
            proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                    stdout=log, stderr=log)
            log.close()
            try:
                _wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{n}") or proc.poll() is not None,
                          20, 0.05, "Xvfb")
            except TimeoutError:
                proc.kill()
                proc.wait()
                lock.close()
                continue
            if proc.poll() is not None:
                lock.close()
                continue
            self.display, self._display_lock, self._xvfb = n, lock, proc
            return
        raise BedError("no free display among :92 to :99")

    def _template(self):
        """A pristine prefix, built once per Wine version, prefix kind and user; shared read-only."""
        version = _wine_version().replace(" ", "_").replace("(", "").replace(")", "")
        template = f"{_TEMPLATE_ROOT}-{os.getuid()}-{self.kind}-{version}"
        with open(template + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if os.path.exists(os.path.join(template, "system.reg")):
                return template
            building = template + ".building"
            shutil.rmtree(building, ignore_errors=True)
            env = self.env({"WINEPREFIX": building})
            with open(os.path.join(self._scratch, "wineboot.log"), "w") as log:
                # Output to a file: Wine's services keep a pipe open for a minute.
                rc = subprocess.run(["wineboot", "-i"], env=env, stdout=log, stderr=log,
                                    stdin=subprocess.DEVNULL, timeout=900).returncode
                subprocess.run(["wineserver", "-w"], env=env, stdout=log, stderr=log, timeout=300)
            if rc != 0 or not os.path.exists(os.path.join(building, "system.reg")):
                raise BedError(f"wineboot failed ({rc}); see {self._scratch}/wineboot.log")
            os.rename(building, template)
            return template

    # ---- Wine calls -------------------------------------------------------------
    def wine(self, args, timeout=120, check=False, env=None, encoding="cp1252"):
        """Runs `wine ARGS` and returns (exit code, stdout as text). Output goes
        through a file: a Wine program that starts services keeps pipes open.
        Wine's own console tools (reg, cmd) write in the OEM code page: pass
        encoding=bed.oem_encoding for them."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            rc = subprocess.run(["wine"] + list(args), env=self.env(env), stdout=out, stderr=err,
                                stdin=subprocess.DEVNULL, timeout=timeout, cwd=self._scratch).returncode
            out.seek(0)
            err.seek(0)
            text = out.read().decode(encoding, errors="replace").replace("\r\n", "\n")
            if check and rc != 0:
                raise BedError(f"wine {args} failed with {rc}: {err.read().decode(errors='replace')}")
            return rc, text

    def win_path(self, path):
        path = os.path.abspath(path)
        for letter, folder in sorted(self._drives.items(), key=lambda d: -len(d[1])):
            if path == folder:
                return letter + ":\\"
            if path.startswith(folder + os.sep):
                return letter + ":" + path[len(folder):].replace("/", "\\")
        if path == self.drive_c:
            return "C:\\"
        if path.startswith(self.drive_c + os.sep):
            return "C:" + path[len(self.drive_c):].replace("/", "\\")
        return "Z:" + path.replace("/", "\\")

    def linux_path(self, win):
        drive, rest = win[:2].upper(), win[2:].replace("\\", "/")
        if drive == "C:":
            return self.drive_c + rest
        if drive == "Z:":
            return rest or "/"
        if drive[0] in self._drives:
            return (self._drives[drive[0]] + rest).rstrip("/")
        raise BedError(f"no Linux path for {win}")

    # ---- set-up helpers --------------------------------------------------------
    def _copy_real_regedit(self):
        """Wine's 32-bit regedit.exe, copied out of the system folders before the
        stand-in takes its place: in a 64-bit prefix the stand-in in syswow64 would
        get itself again for C:\\windows\\regedit.exe, and the 64-bit editor there
        works in the other view. The copy runs as Wine's own editor, 32-bit."""
        for folder in (self.system32, os.path.join(self.drive_c, "windows")):  # the launcher's order
            source = os.path.join(folder, "regedit.exe")
            if os.path.isfile(source):
                target = self.linux_path(REAL_REGEDIT)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy(source, target)
                return
        raise BedError("no regedit.exe in the pristine prefix")

    def install_regedit_stand_in(self):
        shutil.copy(os.path.join(self.stand_ins, "regedit.exe"), os.path.join(self.system32, "regedit.exe"))
        self.pristine_system32.add("regedit.exe")
        self.reg_add(r"HKCU\Software\Wine\DllOverrides", "regedit.exe", "native,builtin")

    def set_windows_version(self, version, exe="Vantrel.exe"):
        key = "HKCU\\Software\\Wine\\AppDefaults\\" + exe
        if version is None:
            self.reg_delete(key)
        else:
            self.reg_add(key, "Version", version)

    # ---- registry -------------------------------------------------------------
    def _view(self, view=32):
        """reg.exe's switch for a registry view: 32 is the launcher's, 64 exists
        only in a 64-bit prefix."""
        if self.kind == WIN32:
            if view != 32:
                raise BedError("a 32-bit prefix has only the 32-bit view")
            return []
        return ["/reg:32" if view == 32 else "/reg:64"]

    def reg_query(self, key, view=32):
        rc, out = self.wine(["reg", "query", key, "/s"] + self._view(view), encoding=self.oem_encoding)
        return out if rc == 0 else None

    def reg_tree(self, key, view=32):
        """{subkey path: {value name: (type, data)}} below and including `key`."""
        text = self.reg_query(key, view)
        if text is None:
            return None
        tree, current = {}, None
        for line in text.split("\n"):
            if not line.strip():
                continue
            if not line.startswith(" "):
                current = line.strip()
                tree.setdefault(current, {})
                continue
            parts = line.strip().split("    ", 2)
            if current is None or len(parts) < 2:
                continue
            name, vtype = parts[0], parts[1]
            data = parts[2] if len(parts) > 2 else ""
            tree[current]["" if name == "(Default)" else name] = (vtype, data)
        return tree

    def reg_add(self, key, name=None, data=None, type="REG_SZ", view=32):
        args = ["reg", "add", key, "/f"] + self._view(view)
        if name is not None:
            args += ["/v", name] if name else ["/ve"]
            args += ["/t", type]
            if data is not None:
                args += ["/d", str(data)]
        self.wine(args, check=True)

    def reg_delete(self, key):
        rc, _ = self.wine(["reg", "delete", key, "/f"] + self._view())
        return rc == 0

    def reg_import(self, text, encoding="cp1252"):
        path = os.path.join(self.drive_c, "vantrel_import.reg")
        with open(path, "wb") as f:
            f.write(text.encode(encoding) if isinstance(text, str) else text)
        try:
            # Wine's own 32-bit editor: the stand-in would log the call.
            self.wine([REAL_REGEDIT, "/s", self.win_path(path)], check=True)
        finally:
            os.remove(path)

    # ---- launcher folders ---------------------------------------------------------
    def launcher_folder(self, name="Launcher Folder", parent=None, ide="stand-in", info_ini=DEFAULT_INFO_INI,
                        registry_template=DEFAULT_TEMPLATE, dlls=ALL, debugger_library=True, hold=True,
                        exe=None):
        """Builds a launcher folder. `parent` defaults to C:\\Kits; info_ini or
        registry_template None leaves that file out; a str template is written
        in cp1252, bytes as they are. `dlls` is ALL, or a list of table names."""
        parent = parent or os.path.join(self.drive_c, "Kits")
        path = os.path.join(parent, name)
        if os.path.exists(path):
            shutil.rmtree(path)
        os.makedirs(os.path.join(path, "Files", "Delphi7", "Bin"))
        os.makedirs(os.path.join(path, "dlls_etc"))
        shutil.copy(exe or self.vantrel_exe, os.path.join(path, "Vantrel.exe"))
        folder = LauncherFolder(self, path)
        if ide == "stand-in":
            shutil.copy(os.path.join(self.stand_ins, "delphi32.exe"), folder.ide_dir)
        elif ide == "text":
            with open(os.path.join(folder.ide_dir, "delphi32.exe"), "w") as f:
                f.write("This is no program.\r\n")
        elif ide != "missing":
            raise ValueError(ide)
        if info_ini is not None:
            with open(os.path.join(path, "info.ini"), "wb") as f:
                f.write(info_ini.encode("cp1252") if isinstance(info_ini, str) else info_ini)
        if registry_template is not None:
            with open(os.path.join(path, "registry.REG"), "wb") as f:
                f.write(registry_template.encode("cp1252") if isinstance(registry_template, str)
                        else registry_template)
        write_dlls_etc(os.path.join(path, "dlls_etc"), self.stand_ins,
                       SYSTEM_FILES if dlls is ALL else dlls, debugger_library)
        if hold:
            folder.hold_ide()
        return folder

    def start_launcher(self, folder, env=None, unset=(), cwd=None, exe=None, args=()):
        """Starts the launcher, with `args` after its name on its command line. With
        env changes of temp/windir, unset names or a current folder it goes through
        with_env.exe, since Wine overwrites temp and windir for programs started from
        Linux; other variables pass through Wine directly."""
        arguments = args
        exe_win = exe or folder.exe_win
        image = exe_win.rsplit("\\", 1)[-1]
        env = dict(env or {})
        if os.path.exists(folder.checks_path):
            env.setdefault("VANTREL_IDE_CHECKS", self.win_path(folder.checks_path))
        direct = {k: v for k, v in env.items() if k.lower() not in ("temp", "tmp", "windir")}
        through = {k: v for k, v in env.items() if k not in direct}
        log = open(os.path.join(self._scratch, f"launcher-{time.monotonic_ns()}.log"), "w")
        if through or unset or cwd:
            helper = os.path.join(self._scratch, "with_env.exe")  # apart from the other stand-ins
            if not os.path.exists(helper):
                shutil.copy(os.path.join(self.stand_ins, "with_env.exe"), helper)
            args = ["wine", helper]
            for name in unset:
                args += ["--unset", name]
            for name, value in through.items():
                args += ["--set", f"{name}={value}"]
            if cwd:
                args += ["--cd", cwd]
            args += ["--", exe_win]
        else:
            args = ["wine", exe_win]
        args += list(arguments)
        proc = subprocess.Popen(args, env=self.env(direct), stdout=log, stderr=log, stdin=subprocess.DEVNULL,
                                cwd=self._scratch)
        log.close()
        return LauncherRun(self, proc, image)

    def _tasks(self, *args):
        return self.wine([os.path.join(self.stand_ins, "tasks.exe")] + list(args))

    def windows_processes(self, *images):
        """(Windows process id, its parent's id) of this prefix's processes running any of
        `images`. Windows itself lists them: how a Wine process looks from Linux differs from
        one machine to the next."""
        rc, out = self._tasks("list", *images)
        if rc != 0:
            raise BedError(f"tasks.exe list failed ({rc})")
        return [(int(fields[0]), int(fields[2])) for fields in (line.split("\t") for line in out.split("\n"))
                if len(fields) == 3]

    def windows_pids(self, *images):
        """Windows process ids of this prefix's processes running any of `images`."""
        return [pid for pid, _ in self.windows_processes(*images)]

    def kill_windows_pid(self, pid):
        """Ends the Windows process `pid` at once, as a task manager would; it has ended on return."""
        rc, out = self._tasks("killid", str(pid))
        if rc != 0 or not out.startswith("killed "):
            raise BedError(f"tasks.exe killid {pid} failed ({rc}): {out}")

    def kill_windows_process(self, *images):
        """Ends this prefix's processes running any of `images` and returns how many
        there were; each has ended on return. One that would not end is an error."""
        rc, out = self._tasks("kill", *images)
        lines = [line for line in out.split("\n") if line.strip()]
        failed = [line for line in lines if not line.startswith("killed ")]
        if rc != 0 or failed:
            raise BedError(f"tasks.exe kill {' '.join(images)} failed ({rc}): {failed}")
        return len(lines)

    # ---- boxes and windows -------------------------------------------------------
    def _boxes_exe(self, *args):
        return self.wine([os.path.join(self.stand_ins, "boxes.exe")] + list(args))

    def boxes(self):
        # boxes.exe reads the texts as Windows holds them and writes them in UTF-8.
        rc, out = self.wine([os.path.join(self.stand_ins, "boxes.exe"), "list"], encoding="utf-8")
        boxes = []
        for line in out.split("\n"):
            fields = line.split("\t")
            if fields[0] == "box" and len(fields) >= 7:
                boxes.append(Box(fields[1], int(fields[2]), _unescape(fields[3]), _unescape(fields[4]),
                                 int(fields[5]), int(fields[6], 16), []))
            elif fields[0] == "child" and len(fields) >= 6 and boxes:
                boxes[-1].controls.append(Control(_unescape(fields[1]), int(fields[2]), int(fields[3], 16),
                                                  fields[4] == "1", _unescape("\t".join(fields[5:]))))
        return boxes

    def wait_box(self, caption=None, timeout=180, run=None):
        def found():
            if run is not None and not run.running():
                raise BedError(f"the launcher ended (exit {run.proc.returncode}) without showing a box")
            for box in self.boxes():
                if caption is None or box.caption == caption:
                    return box
            return None
        return _wait_for(found, timeout, 0.3, f"a box {caption or ''}")

    def wait_no_box(self, caption=None, timeout=60):
        _wait_for(lambda: not [b for b in self.boxes() if caption is None or b.caption == caption],
                  timeout, 0.3, "the box to go")

    def _act(self, *args):
        rc, _ = self._boxes_exe(*args)
        if rc != 0:
            raise BedError(f"boxes.exe {' '.join(args)} failed ({rc})")

    def press(self, caption, button_id):
        self._act("press", caption, str(button_id))

    def click(self, caption, button_id):
        self._act("click", caption, str(button_id))

    def key(self, caption, key):
        self._act("key", caption, key)

    def close_box(self, caption):
        self._act("close", caption)

    def close_form_at_once(self, timeout=600):
        """Starts a watcher that closes Form3 the moment it appears; returns the process once
        the watcher is looking, so that a launcher started next cannot come first."""
        mark = os.path.join(self._scratch, f"watcher-{time.monotonic_ns()}")
        proc = subprocess.Popen(["wine", os.path.join(self.stand_ins, "boxes.exe"), "closeform-at-once",
                                 self.win_path(mark), str(timeout)],
                                env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL, cwd=self._scratch)
        _wait_for(lambda: os.path.exists(mark) or proc.poll() is not None, 180, what="the watcher to look")
        if proc.poll() is not None:
            raise BedError(f"boxes.exe closeform-at-once ended with {proc.returncode} before it looked")
        return proc

    def close_form(self):
        self._act("closeform")

    def close_form_and_wait(self, timeout=120):
        rc, _ = self.wine([os.path.join(self.stand_ins, "boxes.exe"), "closeform-wait"], timeout=timeout)
        if rc != 0:
            raise BedError(f"boxes.exe closeform-wait failed ({rc})")

    def send_to_all(self, timeout=120):
        rc, out = self.wine([os.path.join(self.stand_ins, "boxes.exe"), "sendall"], timeout=timeout)
        if rc != 0:
            raise BedError(f"boxes.exe sendall failed ({rc})")
        return {name: int(ms) for name, ms in (line.split("\t") for line in out.split("\n") if "\t" in line)}

    def end_ide_session(self):
        self._act("endide")

    def window_exists(self, caption):
        rc, _ = self._boxes_exe("exists", caption)
        return rc == 0

    def end_session(self):
        # Output to a file: wineboot's services would hold a pipe open.
        log = open(os.path.join(self._scratch, f"end-session-{time.monotonic_ns()}.log"), "w")
        proc = subprocess.Popen(["wine", "wineboot", "--end-session"], env=self.env(), stdout=log, stderr=log,
                                stdin=subprocess.DEVNULL, cwd=self._scratch)
        log.close()
        return proc

    def window_state(self):
        rc, out = self._boxes_exe("window")
        state = {}
        for line in out.split("\n"):
            fields = line.split("\t")
            if len(fields) >= 2 and fields[0] in ("form3", "application"):
                if fields[1] == "present":
                    v = [int(x) for x in fields[3:9]]
                    state[fields[0]] = Window(fields[2] == "1", *v, int(fields[9], 16), int(fields[10], 16))
                else:
                    state[fields[0]] = None
        if "form3" not in state:
            raise BedError("boxes.exe window printed nothing")
        return state

    # ---- machine state -------------------------------------------------------------
    def _log_lines(self, name):
        try:
            with open(os.path.join(self.drive_c, name), "rb") as f:
                return [l for l in f.read().decode("cp1252").split("\r\n") if l]
        except FileNotFoundError:
            return []

    def regsvr_log(self):
        """RegSvr32's calls of the debugger library: ["register PATH", ...]."""
        return [line for line in self._log_lines(REGSVR_LOG) if " in " not in line]

    def registration_calls(self):
        """Every call of the library's DllRegisterServer, also inside another program
        ("register PATH in Vantrel.exe")."""
        return self._log_lines(REGSVR_LOG)

    def registration(self, view=32):
        """What registering the stand-in debugger library writes, under both roots' classes, in
        the launcher's view (or the 64-bit one of a 64-bit prefix): {key: reg_tree or None}."""
        return {key: self.reg_tree(key, view) for key in REGISTRATION_KEYS}

    def regedit_log(self):
        """The stand-in editor's calls, each as its full command line."""
        return [l[len("call "):] for l in self._log_lines(REGEDIT_LOG) if l.startswith("call ")]

    def regedit_log_raw(self):
        return self._log_lines(REGEDIT_LOG)

    def hold_regedit(self):
        open(os.path.join(self.drive_c, REGEDIT_HOLD), "w").close()

    def release_regedit(self):
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(self.drive_c, REGEDIT_HOLD))

    def pause_regedit_after(self, call):
        """Makes editor call number `call` (counted over the log since the last
        reset) wait after its work until resume_regedit()."""
        with open(os.path.join(self.drive_c, REGEDIT_PAUSE), "w") as f:
            f.write(str(call))

    def wait_regedit_paused(self, call, timeout=180, run=None):
        def paused():
            if f"paused {call}" in self.regedit_log_raw():
                return True
            if run is not None and not run.running():
                raise BedError(f"the launcher ended (exit {run.proc.returncode}) before editor call {call}")
            return False
        _wait_for(paused, timeout, what=f"editor call {call} to pause")

    def ignore_regedit_calls(self, parts):
        """From now on the editor stand-in does nothing, and ends with 0, for a call whose
        command line holds one of `parts` (ASCII case ignored)."""
        with open(os.path.join(self.drive_c, REGEDIT_IGNORE), "w", encoding="cp1252", newline="") as f:
            f.write("".join(part + "\r\n" for part in parts))

    def stop_ignoring_regedit_calls(self):
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(self.drive_c, REGEDIT_IGNORE))

    def resume_regedit(self):
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(self.drive_c, REGEDIT_PAUSE))

    # ---- another launcher's lock ---------------------------------------------------
    @contextlib.contextmanager
    def holding_lock(self, name, as_launcher=False, timeout=120):
        """Another process holds the mutex `name` open while the block runs: made as another
        launcher makes its instance lock (as_launcher), or plainly, as any program may make an
        object under that name first; yields "created" or "exists"."""
        marker = os.path.join(self._scratch, f"lock-{time.monotonic_ns()}")
        log = open(marker + ".log", "w")
        args = ["wine", os.path.join(self.stand_ins, "hold_lock.exe"), name, self.win_path(marker)]
        proc = subprocess.Popen(args + (["administrators"] if as_launcher else []),
                                env=self.env(), stdout=log, stderr=log, stdin=subprocess.DEVNULL, cwd=self._scratch)
        log.close()
        try:
            _wait_for(lambda: os.path.exists(marker) or proc.poll() is not None, timeout, what=f"a hold of {name}")
            state = f"ended with {proc.poll()}"
            with contextlib.suppress(FileNotFoundError), open(marker) as f:
                state = f.read().strip()
            if state not in ("created", "exists"):
                raise BedError(f"hold_lock.exe could not hold {name}: {state}")
            yield state
        finally:
            with contextlib.suppress(FileNotFoundError):
                os.remove(marker)
            try:
                proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                raise BedError(f"hold_lock.exe did not let {name} go")

    # ---- drives and folders --------------------------------------------------------
    def map_drive(self, letter, folder):
        """Makes `folder` (a Linux path) the Windows drive LETTER:, replacing any
        mapping of that letter."""
        letter = letter.upper()
        link = os.path.join(self.prefix, "dosdevices", letter.lower() + ":")
        self.unmap_drive(letter)
        os.makedirs(folder, exist_ok=True)
        os.symlink(os.path.abspath(folder), link)
        self._drives[letter] = os.path.abspath(folder)
        return letter + ":\\"

    def unmap_drive(self, letter):
        letter = letter.upper()
        link = os.path.join(self.prefix, "dosdevices", letter.lower() + ":")
        if os.path.islink(link):
            os.remove(link)
        self._drives.pop(letter, None)

    def listing(self, folder):
        """The files of a Linux folder: lower-case name -> FileInfo."""
        return _listing(folder)

    def working_folders(self):
        """The launcher's working folders in the Windows folder's Temp: lower-case name -> listing."""
        if not os.path.isdir(self.windows_temp):
            return {}
        return {name.lower(): _listing(os.path.join(self.windows_temp, name))
                for name in os.listdir(self.windows_temp)
                if name.lower().startswith("vantrel.") and os.path.isdir(os.path.join(self.windows_temp, name))}

    def snapshot(self):
        state = MachineState(self.reg_tree(HKLM_IDE_KEY), self.reg_tree(HKCU_IDE_KEY),
                             _listing(self.system32), _listing(self.temp_dir),
                             self.regsvr_log(), self.regedit_log_raw(),
                             self.working_folders(), self.reg_tree(STAGED_RUNS))
        if self.kind == WIN64:
            state.native_borland = self.reg_tree(NATIVE_BORLAND_KEY, view=64)
            state.native_system32 = _listing(self.native_system32)
        return state

    def reset(self):
        """A clean machine for the next test: no launcher or IDE left running, no
        IDE keys, no staged system files, nothing of the launcher's in temp, no logs."""
        self.kill_windows_process("Vantrel.exe", "with_env.exe", "delphi32.exe", "hold_lock.exe", "boxes.exe")
        self.release_regedit()
        self.resume_regedit()
        self.stop_ignoring_regedit_calls()
        # One editor run removes the IDE's keys, the debugger library's registration and the
        # launcher's scratch key.
        self.reg_import("REGEDIT4\r\n\r\n" + "".join(f"[-{key}]\r\n" for key in (
            HKLM_IDE_KEY, HKCU_IDE_KEY, REGISTRATION_SCRATCH, REGISTRATION_RECORDS, STAGED_RUNS,
            *REGISTRATION_KEYS, *SERVER_KEYS)))
        for name in self.working_folders():
            shutil.rmtree(os.path.join(self.windows_temp, name), ignore_errors=True)
        if self.kind == WIN64:  # the type libraries' interfaces in the 64-bit view, which that editor does not reach
            for key in (REGISTRATION_KEYS[3], SERVER_KEYS[3], SERVER_KEYS[4]):
                self.wine(["reg", "delete", key, "/f", "/reg:64"])
        for name in os.listdir(self.system32):
            if name.lower() not in self.pristine_system32:
                path = os.path.join(self.system32, name)
                if os.path.isfile(path):
                    os.chmod(path, 0o644)
                    os.remove(path)
        # The temp folder, and the drive root where an unset temp puts the files.
        for folder in (self.temp_dir, self.drive_c):
            for name in os.listdir(folder):
                path = os.path.join(folder, name)
                if (name.lower().endswith(".reg") or name.lower() == "vantrel_staged.txt") and os.path.isfile(path):
                    os.remove(path)
        for name in (REGSVR_LOG, REGEDIT_LOG):
            with contextlib.suppress(FileNotFoundError):
                os.remove(os.path.join(self.drive_c, name))


def write_dlls_etc(folder, stand_ins, names=SYSTEM_FILES, debugger_library=True):
    """The run-time files as small text stand-ins, and the stand-in debugger library."""
    os.makedirs(folder, exist_ok=True)
    for name in names:
        with open(os.path.join(folder, name), "w", newline="") as f:
            f.write(f"Vantrel test stand-in for the run-time file {name}\r\n")
    if debugger_library:
        shutil.copy(os.path.join(stand_ins, DEBUGGER_LIBRARY), os.path.join(folder, DEBUGGER_LIBRARY))


def assert_keys_and_files_as_before(test, before, after):
    """Both IDE keys, system32 (with hashes and times) and the temporary folder as they were,
    and nothing of the launcher's own left: no working folder, no record of a staged run."""
    test.assertEqual(after.hklm, before.hklm)
    test.assertEqual(after.hkcu, before.hkcu)
    test.assertEqual(before.system32_changes(after), ([], [], []))
    test.assertEqual(before.temp_changes(after), ([], [], []))
    test.assertEqual(after.working, before.working)
    test.assertEqual(after.records, before.records)


class BedTestCase(unittest.TestCase):
    """One bed for the whole test class, reset before each test."""
    regedit_stand_in = False
    prefix_kind = WIN32
    bed = None

    @classmethod
    def setUpClass(cls):
        cls.bed = WineBed(cls.__name__, regedit_stand_in=cls.regedit_stand_in, kind=cls.prefix_kind)
        cls.bed.start()

    @classmethod
    def tearDownClass(cls):
        if cls.bed is not None:
            cls.bed.stop()
            cls.bed = None

    def setUp(self):
        self.bed.reset()

    # ---- checks shared by every kind of prefix ------------------------------------
    def assert_other_view_untouched(self, before, now):
        """In a 64-bit prefix: the 64-bit view of HKLM\\SOFTWARE\\Borland and the
        64-bit system32 are as they were (a 32-bit prefix has no such view)."""
        if self.bed.kind != WIN64:
            return
        self.assertIsNotNone(before.native_borland, "a fresh 64-bit prefix has Borland's database engine key")
        self.assertEqual(now.native_borland, before.native_borland)
        self.assertEqual(_changes(before.native_system32, now.native_system32), ([], [], []))

    def assert_machine_as_before(self, before, after):
        """Both IDE keys, system32 (with hashes and times) and the temporary folder
        as they were, and the other view untouched."""
        assert_keys_and_files_as_before(self, before, after)
        self.assert_other_view_untouched(before, after)

    def assert_ide_saw_staging(self, folder, report=None):
        """The IDE's last report (asked for with folder.ask_ide_about_staging()) shows
        the relocated values and all the staged files, in the IDE's own view."""
        report = report or folder.ide_reports()[-1]
        seen = {}
        for kind, found, what, data in report["checks"]:
            seen[kind + " " + what] = (data if found else None) if kind == "value" else found
        self.assertEqual(seen, folder.staging_seen_by_ide())


def in_64_bit_prefix(test_class, *tests):
    """`test_class` again, with just the named tests, run in a 64-bit prefix: the same
    steps and checks, a machine of the other kind."""
    unknown = [name for name in tests if not callable(getattr(test_class, name, None))]
    if unknown or not tests:
        raise ValueError(f"no such tests in {test_class.__name__}: {unknown}")
    name = test_class.__name__.removesuffix("Test") + "In64BitPrefixTest"
    # A test attribute that is not callable is no test to unittest's loader.
    dropped = {attr: None for attr in dir(test_class) if attr.startswith("test") and attr not in tests}
    return type(name, (test_class,), {"prefix_kind": WIN64, "__module__": test_class.__module__,
                                      "__qualname__": name, **dropped})


# ---- the kit maker ------------------------------------------------------------------
IDE_ROOT_WIN = "C:\\Program Files\\Borland\\Delphi7"

# Both keys of an installed IDE, in the order and form an 8-bit export writes them: values
# and subkeys as the registry lists them (by name, under Wine). Values of several types,
# paths under the IDE's root in either letter case.
INSTALLED_IDE_KEYS = (
    "REGEDIT4\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
    "\"App\"=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\Bin\\\\delphi32.exe\"\r\n"
    "\"Help\"=hex(2):25,50,52,4f,47,52,41,4d,46,49,4c,45,53,25,5c,48,65,6c,70,00\r\n"
    "\"Packages\"=hex(7):61,62,00,63,00,00\r\n"
    "\"RootDir\"=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\\"\r\n"
    "\"Stamp\"=hex:01,02,fe,ff\r\n"
    "\"Version\"=dword:00000007\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0\\Library]\r\n"
    "\"Package DPL Output\"=\"c:\\\\program files\\\\borland\\\\delphi7\\\\Projects\\\\Bpl\"\r\n"
    "\"Search Path\"=\"$(DELPHI)\\\\Lib;$(DELPHI)\\\\Bin\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0\\Globals]\r\n"
    "\"ForceEnvOptionsUpdate\"=\"1\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0\\Library]\r\n"
    "\"Search Path\"=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\Lib\"\r\n"
    "\r\n")


def run_console(bed, exe, args=(), timeout=600, env=None):
    """Runs a console program under Wine with its output redirected, as a script would:
    (exit code, standard output, standard error), both read as UTF-8."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        rc = subprocess.run(["wine", exe] + list(args), env=bed.env(env), stdout=out, stderr=err,
                            stdin=subprocess.DEVNULL, timeout=timeout, cwd=bed._scratch).returncode
        out.seek(0)
        err.seek(0)
        return rc, out.read().decode("utf-8"), err.read().decode("utf-8")


def install_ide(bed, files=(), keys=INSTALLED_IDE_KEYS, system_files=True):
    """A stand-in IDE installed as a setup leaves it: its tree at IDE_ROOT_WIN with the
    stand-in Bin\\delphi32.exe and `files` ({path below the root: bytes}), the keys from
    `keys` (REGEDIT4 text), and the debugger library and the run-time files in the system
    folder a 32-bit program sees. Returns the tree's Linux path."""
    root = bed.linux_path(IDE_ROOT_WIN)
    os.makedirs(os.path.join(root, "Bin"), exist_ok=True)
    shutil.copy(os.path.join(bed.stand_ins, "delphi32.exe"), os.path.join(root, "Bin", "delphi32.exe"))
    for path, data in dict(files).items():
        full = os.path.join(root, *path.split("\\"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    if keys:
        bed.reg_import(keys)
    if system_files:
        write_dlls_etc(bed.system32, bed.stand_ins)
    return root


def uninstall_ide(bed):
    """Removes what install_ide put on the machine: the keys, the tree, the system files."""
    for key in (HKLM_IDE_KEY, HKCU_IDE_KEY):
        bed.reg_delete(key)
    root = bed.linux_path(IDE_ROOT_WIN)
    if os.path.isdir(root):
        for folder, dirs, _ in os.walk(root):
            for name in dirs:
                os.chmod(os.path.join(folder, name), 0o755)
        os.chmod(root, 0o755)
        shutil.rmtree(root)
    for name in [DEBUGGER_LIBRARY] + SYSTEM_FILES:
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(bed.system32, name))
