"""Faults around the launch cycle, with the real Vantrel.exe under Wine.

Every case starts from the same machine (the IDE's machine key and user key
filled, two of the run-time files already in system32), follows a script of
launcher runs, message boxes answered as a user would and IDE runs, and ends with
the machine exactly as it was: both keys, system32 with hashes and times, the
temporary folder, the drive root and any folder the case watches. What a case puts
on the machine as the machine's own (a file installed after a kill, what an earlier
version left in the temporary folder) is part of that machine from then on.

Cases marked win64 run again in a 64-bit prefix, where the launcher's view of
the registry and of system32 is the 32-bit one and the 64-bit view must stay
untouched.

VANTREL_FAULT_CASES=name,name runs only those cases.
"""
import contextlib
import dataclasses
import os
import re
import shutil
import subprocess
import threading
import time
import unittest

import winebed
from winebed import HKLM_IDE_KEY


# Run-time files the machine has of its own: never to be touched.
PRESENT = {"rtl70.bpl": b"the machine's own rtl70\r\n", "VSPELL32.OCX": b"the machine's own spell checker\r\n"}
STAGED = [winebed.DEBUGGER_LIBRARY] + winebed.SYSTEM_FILES

ADMIN_HINT = " (Maybe you are not logged in as an administrator?)"
CANNOT_BACK_UP = "Could not open regedit.exe in order to back up the original values!" + ADMIN_HINT
CANNOT_IMPORT = "Could not open regedit.exe to import the registry-keys!"
CANNOT_RESTORE = "Could not open regedit.exe in order to restore the original values!"
CANNOT_REGISTER = "Could not open RegSvr32.exe to register the Debugger-Dll!"
NO_ROOTDIR = "No Rootdir is set, this will cause problems!"
ALREADY_RUNNING = "Vantrel is already running. Wait until it has finished, then start it again."
TEMPLATE_NOT_WRITTEN = "The IDE's configuration could not be written to the registry." + ADMIN_HINT

RUN_KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run"
CANARY_KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\Vantrel Canary"
PLANTED_RUN = "[" + RUN_KEY + "]\r\n\"Planted\"=\"C:\\\\planted.exe\"\r\n"
CHANGED_COPIES = ("Vantrel left these files in the system32 folder, although it had copied them there for the IDE: "
                  "they have changed since, so they are no longer Vantrel's copies but another program's: {}.")

# What an earlier version left in the user's temporary folder after a killed run, in the order
# the Warning names them, each with its line there. Any program of the user's can write that
# folder: nothing in it is imported, deleted or acted on.
EARLIER_LEFTOVERS = {
    "registry_bak.REG": 'the former values of HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0; import it with '
                        '"regedit.exe /s".',
    "registry_user_bak.REG": 'the former values of HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0 of the user who '
                             'ran it; that user imports it with "regedit.exe /s".',
    "vantrel_staged.txt": "the files that run copied into the system32 folder; delete those still there that are not "
                          "this machine's own.",
    "vantrel_registration_bak.REG": "the debugger library's registration as it was before that run; import it with "
                                    '"regedit.exe /s".',
}

WAIT = 180  # seconds for anything the launcher does; Wine runs through qemu here
WORKING = r"C:\\windows\\Temp\\Vantrel\.[0-9A-F]{16}"  # a run's working folder, as a pattern


class Ctx:
    """One case in progress: its launcher folder, how the launcher is started,
    the machine before, and what to undo afterwards."""

    def __init__(self, test):
        self.test = test
        self.bed = test.bed
        self.kit = None
        self.env, self.unset, self.cwd = {}, (), None
        self.run = None
        self.ides = 0
        self.before = None
        self.watched = {}    # Linux folder -> listing before the case
        self.plants = []     # folders holding planted regedit.exe / RegSvr32.exe
        self.kits = []       # every launcher folder the case started, in order
        self.started_elsewhere = 0  # IDE starts from launcher folders deleted since
        self.first_call = 0  # editor calls logged before the latest start
        self.killed = set()  # names of the runs a kill left recorded
        self.pipe = None     # the write end of a run-time file that is a pipe
        self.undo = []
        self.watcher = None

    def watch(self, folder):
        self.watched[folder] = self.bed.listing(folder)

    def start(self):
        return self.bed.start_launcher(self.kit, env=self.env, unset=self.unset, cwd=self.cwd)


# ---- steps: each is called with the case's Ctx --------------------------------------

def finish(ctx, run):
    """Waits for the launcher to end; fails with the boxes left open otherwise."""
    deadline = time.monotonic() + WAIT
    while run.running() and time.monotonic() < deadline:
        time.sleep(0.3)
    if run.running():
        open_boxes = [(b.caption, b.text) for b in ctx.bed.boxes()]
        run.kill()
        ctx.test.fail(f"the launcher did not end; boxes open: {open_boxes}; IDE starts: {ctx.kit.start_count()}")
    return run.proc.returncode


def answer_box(ctx, run, caption, text, close_form=False, while_open=None):
    """The next box must be exactly this one, with just OK; it is answered with OK,
    or the launcher window is closed from outside while it is open."""
    box = ctx.bed.wait_box(timeout=WAIT, run=run)
    expected = text(ctx) if callable(text) else text
    if isinstance(expected, re.Pattern):
        ctx.test.assertEqual(box.caption, caption, box.text)
        ctx.test.assertIsNotNone(expected.fullmatch(box.text), box.text)
    else:
        ctx.test.assertEqual((box.caption, box.text), (caption, expected))
    ctx.test.assertEqual(box.buttons, [(1, "OK")])
    if while_open is not None:
        while_open(ctx)
    if close_form:
        ctx.bed.close_form()
    else:
        ctx.bed.click(caption, 1)
    winebed._wait_for(lambda: all(b.hwnd != box.hwnd for b in ctx.bed.boxes()), WAIT, 0.3,
                      f"the box {text!r} to go")


@dataclasses.dataclass
class Start:
    def __call__(self, ctx):
        ctx.test.assertTrue(ctx.run is None or not ctx.run.running(), "a launcher of this case still runs")
        ctx.kit.hold_ide()
        if ctx.kit not in ctx.kits:
            ctx.kits.append(ctx.kit)
        ctx.first_call = len(ctx.bed.regedit_log())
        ctx.run = ctx.start()


@dataclasses.dataclass
class Ends:
    def __call__(self, ctx):
        ctx.test.assertEqual(finish(ctx, ctx.run), 0)


@dataclasses.dataclass
class Box:
    caption: str
    text: object  # the exact text, a pattern, or a function of the Ctx giving either
    close_form: bool = False
    while_open: object = None  # a check of the machine while the box waits

    def __call__(self, ctx):
        answer_box(ctx, ctx.run, self.caption, self.text, self.close_form, self.while_open)


@dataclasses.dataclass
class Ide:
    """The IDE starts next, with no box before it; it ends at once unless held."""
    release: bool = True

    def __call__(self, ctx):
        ctx.ides += 1
        deadline = time.monotonic() + WAIT
        next_box_look = time.monotonic() + 15
        while ctx.kit.start_count() + ctx.started_elsewhere < ctx.ides:
            ctx.test.assertTrue(ctx.run.running(), "the launcher ended before the IDE started")
            if time.monotonic() > next_box_look:
                boxes = [(b.caption, b.text) for b in ctx.bed.boxes()]
                ctx.test.assertEqual(boxes, [], "a box instead of the IDE")
                next_box_look = time.monotonic() + 15
            ctx.test.assertLess(time.monotonic(), deadline, "the IDE did not start")
            time.sleep(0.3)
        if self.release:
            ctx.kit.release_ide()


@dataclasses.dataclass
class Release:
    def __call__(self, ctx):
        ctx.kit.release_ide()


@dataclasses.dataclass
class Kill:
    """The launcher is killed, as a crash or a task manager ends it; an IDE it started the
    user then closes."""

    def __call__(self, ctx):
        ctx.test.assertEqual(ctx.run.kill(), 1)
        ctx.kit.release_ide()
        winebed._wait_for(lambda: not ctx.bed.windows_pids("delphi32.exe"), WAIT, what="the IDE to end")
        ctx.killed |= recorded_runs(ctx.bed.reg_tree(winebed.STAGED_RUNS))


@dataclasses.dataclass
class Do:
    action: object

    def __call__(self, ctx):
        self.action(ctx)


# ---- arrangements -------------------------------------------------------------------

def aside(ctx, path):
    store = os.path.join(ctx.bed._scratch, "hidden")
    os.makedirs(store, exist_ok=True)
    return os.path.join(store, os.path.basename(os.path.dirname(path)) + "-" + os.path.basename(path))


def hide(ctx, *paths):
    """Moves files out of the machine until the case ends or unhide() brings them back."""
    for path in paths:
        os.rename(path, aside(ctx, path))
        ctx.undo.append(lambda path=path: unhide(ctx, path))


def unhide(ctx, *paths):
    for path in paths:
        if os.path.exists(aside(ctx, path)):
            os.rename(aside(ctx, path), path)


def undo_all(ctx):
    for undo in reversed(ctx.undo):
        undo()


def editor_paths(ctx):
    return [os.path.join(ctx.bed.system32, "regedit.exe"), os.path.join(ctx.bed.drive_c, "windows", "regedit.exe")]


def hide_editor(ctx):
    hide(ctx, *editor_paths(ctx))


def show_editor(ctx):
    unhide(ctx, *editor_paths(ctx))


def hide_regsvr32(ctx):
    hide(ctx, os.path.join(ctx.bed.system32, "regsvr32.exe"))


def plant(ctx):
    """Programs named like the system's in the launcher folder and the current folder:
    copies of the stand-in IDE, which leave "started" beside themselves if run."""
    work = os.path.join(ctx.bed.drive_c, "Work")
    os.makedirs(work)
    ctx.undo.append(lambda: shutil.rmtree(work))
    for folder in (ctx.kit.path, work):
        for name in ("regedit.exe", "RegSvr32.exe"):
            shutil.copy(os.path.join(ctx.bed.stand_ins, "delphi32.exe"), os.path.join(folder, name))
        ctx.plants.append(folder)
    ctx.cwd = ctx.bed.win_path(work)


def kit(**options):
    def arrange(ctx):
        ctx.kit = ctx.bed.launcher_folder("Kit", **options)
    return arrange


def kit_with_blanks_and_accents(ctx):
    ctx.kit = ctx.bed.launcher_folder("Kit mit Leerzeichen und Umlauten äöü ß")


def kit_in_cyrillic(ctx):
    """A folder name the prefix's code page, 1252, cannot write: the 8-bit functions give
    question marks for its letters."""
    ctx.kit = ctx.bed.launcher_folder("Проекты Kit")


def cannot_name_the_launcher_folder(ctx):
    return (f'Vantrel cannot work with the launcher folder "{ctx.kit.win}": its path has characters that this '
            "Windows' code page cannot write in 8-bit text, and the registry files and the IDE need such text. "
            "Move the launcher folder to a path whose characters this Windows' code page can write, then start "
            "Vantrel again. Nothing was changed.")


def kit_at_drive_root(ctx):
    root = os.path.join(ctx.bed._scratch, "k-drive")
    ctx.bed.map_drive("K", root)
    ctx.undo.append(lambda: ctx.bed.unmap_drive("K"))
    ctx.kit = ctx.bed.launcher_folder(os.path.basename(root), parent=os.path.dirname(root))
    ctx.watch(root)
    ctx.test.assertEqual(ctx.kit.win, "K:\\")


def without_temp(ctx):
    ctx.unset = ("temp",)
    ctx.cwd = ctx.kit.win  # on C:, where an earlier version put the files at the root


def windir_elsewhere(unset):
    """windir unset, or pointing at a folder of the user's with a system32 of its own: the
    system folder is still the one Windows reports."""
    def arrange(ctx):
        root = os.path.join(ctx.bed._scratch, "l-drive")
        ctx.bed.map_drive("L", root)
        ctx.undo.append(lambda: ctx.bed.unmap_drive("L"))
        os.makedirs(os.path.join(root, "system32"))
        ctx.undo.append(lambda: shutil.rmtree(root))
        ctx.watch(root)
        ctx.watch(os.path.join(root, "system32"))
        ctx.cwd = "L:\\"  # where an unset windir would put system32
        if unset:
            ctx.unset = ("windir",)
        else:
            ctx.env = {"windir": "L:\\"}
    return arrange


def temp_through_a_link(ctx):
    """TEMP names a folder link the user may re-point at any moment (a Linux symbolic link
    stands for a junction); the other folder holds files under the launcher's names."""
    real = os.path.join(ctx.bed.drive_c, "Users Temp")
    planted = os.path.join(ctx.bed.drive_c, "Planted")
    link = os.path.join(ctx.bed.drive_c, "Temp Link")
    os.makedirs(real)
    os.makedirs(planted)
    os.symlink(real, link)
    ctx.undo.append(lambda: (os.remove(link), shutil.rmtree(real), shutil.rmtree(planted)))
    ctx.link = (link, real, planted)
    ctx.bed.reg_add(CANARY_KEY, "alive", "1")
    ctx.undo.append(lambda: ctx.bed.reg_delete(CANARY_KEY))
    machine = "[" + HKLM_IDE_KEY + "]\r\n\"Planted\"=\"1\"\r\n"
    files = {
        "registry_bak.REG": "REGEDIT4\r\n\r\n[-" + HKLM_IDE_KEY + "]\r\n" + machine + PLANTED_RUN,
        "registry_user_bak.REG": "REGEDIT4\r\n\r\n[" + winebed.HKCU_IDE_KEY + "]\r\n\"Planted\"=\"1\"\r\n",
        "registry.REG": "REGEDIT4\r\n\r\n" + machine + PLANTED_RUN,
        "vantrel_registration_bak.REG": "REGEDIT4\r\n\r\n[-" + CANARY_KEY + "]\r\n" + PLANTED_RUN,
        "registry_user_settings.REG": "REGEDIT4\r\n\r\n" + PLANTED_RUN,
    }
    for name, text in files.items():
        with open(os.path.join(planted, name), "w", encoding="cp1252", newline="") as f:
            f.write(text)
    ctx.env = {"temp": ctx.bed.win_path(link), "tmp": ctx.bed.win_path(link)}


def repoint_the_link(ctx):
    link, _, planted = ctx.link
    os.remove(link)
    os.symlink(planted, link)


def nothing_planted_reached_the_machine(ctx):
    ctx.test.assertIsNone(ctx.bed.reg_query(RUN_KEY + r"\Planted"))
    run = ctx.bed.reg_tree(RUN_KEY) or {}
    ctx.test.assertFalse(any("Planted" in values for values in run.values()), run)
    ctx.test.assertIsNotNone(ctx.bed.reg_query(CANARY_KEY))
    for key in (HKLM_IDE_KEY, winebed.HKCU_IDE_KEY):
        tree = ctx.bed.reg_tree(key) or {}
        ctx.test.assertFalse(any("Planted" in values for values in tree.values()), tree)


def no_path_through_the_temporary_folder(ctx):
    link = ctx.bed.win_path(ctx.link[0]).lower()
    for call in ctx.bed.regedit_log() + ctx.bed.regsvr_log():
        ctx.test.assertNotIn(link, call.lower())
        ctx.test.assertNotIn(ctx.bed.temp_win.lower(), call.lower())


def another_temporary_folder(ctx):
    folder = os.path.join(ctx.bed.drive_c, "Another Temp")
    os.makedirs(folder)
    ctx.undo.append(lambda: shutil.rmtree(folder))
    ctx.env = {"temp": ctx.bed.win_path(folder), "tmp": ctx.bed.win_path(folder)}


def locked_temp(ctx):
    """A temporary folder nothing can be written to. Root writes through a folder's
    mode bits (Wine included), so for root the folder is made immutable."""
    folder = os.path.join(ctx.bed.drive_c, "Locked Temp")
    os.makedirs(folder)
    ctx.undo.append(lambda: os.rmdir(folder))
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i", folder], check=True)
        ctx.undo.append(lambda: subprocess.run(["chattr", "-i", folder], check=True))
    else:
        os.chmod(folder, 0o555)
        ctx.undo.append(lambda: os.chmod(folder, 0o755))
    ctx.env = {"temp": ctx.bed.win_path(folder)}


def template_is_a_folder(ctx):
    os.makedirs(os.path.join(ctx.kit.path, "registry.REG"))


def tampering_with_the_backups(ctx):
    working = "C:\\windows\\Temp\\Vantrel.*"  # the first such folder, as any program finds it
    ctx.kit.write_checks([f"{attempt} {working}\\{name}" for name in ("registry_bak.REG", "registry_user_bak.REG")
                          for attempt in ("write", "delete", "rename")])


def tampering_failed(ctx):
    attempts = [(kind, found, what) for kind, found, what, _ in ctx.kit.ide_reports()[-1]["checks"]]
    ctx.test.assertEqual(len(attempts), 6, attempts)
    ctx.test.assertEqual([a for a in attempts if a[1]], [], "an attempt went through")


def editor_ignores(*parts):
    """From here on the editor ends with 0 and does nothing for calls that name one of
    these, as an editor that a policy stops would."""
    def arrange(ctx):
        ctx.bed.ignore_regedit_calls(list(parts))
        ctx.undo.append(ctx.bed.stop_ignoring_regedit_calls)
    return arrange


def editor_imports_again(ctx):
    ctx.bed.stop_ignoring_regedit_calls()


def not_put_back(key, name):
    return re.compile(re.escape(f'{key} could not be put back as it was: after the import of its backup "') + WORKING +
                      re.escape(f'\\{name}" it does not hold what the backup holds. The backup is kept, so nothing is '
                                f'lost; Vantrel imports it again at its next start.' + ADMIN_HINT))


def close_at_once(ctx):
    ctx.watcher = ctx.bed.close_form_at_once()


def pause_after_backups(ctx):
    ctx.bed.pause_regedit_after(2)  # the machine key's backup, then the user key's


# ---- killed runs put back, and the earlier layout's leftovers ----------------------------

def recorded_runs(records):
    """The names of the runs in the record of staged runs (lower case, as the working folders)."""
    depth = winebed.STAGED_RUNS.count("\\") + 1
    return {key.rsplit("\\", 1)[1].lower() for key in records or {} if key.count("\\") == depth}


def killed_working_folder(ctx):
    """The working folder of the run the kill left, as a Linux path."""
    ctx.test.assertEqual(len(ctx.killed), 1, ctx.killed)
    name = next(iter(ctx.killed))
    found = [entry for entry in os.listdir(ctx.bed.windows_temp) if entry.lower() == name]
    ctx.test.assertEqual(len(found), 1, "the killed run's working folder")
    return os.path.join(ctx.bed.windows_temp, found[0])


def working_folder_cleaned_away(ctx):
    """As a clean-up tool or an administrator empties the Windows folder's Temp."""
    shutil.rmtree(killed_working_folder(ctx))


def working_folder_replaced(ctx):
    """Another folder under the killed run's folder's name, with backups that name only the
    IDE's keys, as anyone who could write there might leave: made beside it and renamed into
    its place, so that it cannot be given the same file number."""
    path = killed_working_folder(ctx)
    other = path + ".other"
    os.makedirs(other)
    for name, key in (("registry_bak.REG", HKLM_IDE_KEY), ("registry_user_bak.REG", winebed.HKCU_IDE_KEY)):
        with open(os.path.join(other, name), "w", encoding="cp1252", newline="") as f:
            f.write("REGEDIT4\r\n\r\n[" + key + "]\r\n\"Planted\"=\"1\"\r\n\r\n")
    shutil.rmtree(path)
    os.rename(other, path)
    ctx.undo.append(lambda: shutil.rmtree(path, ignore_errors=True))
    ctx.replaced = (path, ctx.bed.listing(path))


def replaced_folder_left_alone(ctx):
    path, listing = ctx.replaced
    ctx.test.assertEqual(ctx.bed.listing(path), listing)


def kit_deleted_and_another_kit(ctx):
    """The killed run's launcher folder is gone; the next start is from another one whose
    run-time files hold other bytes, so only what the run recorded tells its copies."""
    ctx.started_elsewhere += ctx.kit.start_count()
    shutil.rmtree(ctx.kit.path)
    ctx.kit = ctx.bed.launcher_folder("Another Kit")
    for name in winebed.SYSTEM_FILES:
        with open(os.path.join(ctx.kit.path, "dlls_etc", name), "w", newline="") as f:
            f.write(f"Another kit's {name}\r\n")


def installed_after_the_kill(name):
    """A setup puts the machine's own file of that name in place of the killed run's copy.
    From then on it is the machine's, to be left as it is."""
    def arrange(ctx):
        path = os.path.join(ctx.bed.system32, name)
        ctx.test.assertTrue(os.path.isfile(path), "the killed run's copy")
        os.remove(path)
        with open(path, "wb") as f:
            f.write(f"the machine's own {name}, installed after the kill\r\n".encode())
        ctx.before.system32[name.lower()] = ctx.bed.listing(ctx.bed.system32)[name.lower()]
    return arrange


CUT_SHORT = "OC30.DLL"
CUT_SHORT_BYTES = bytes(range(256)) * 1024  # 256 KiB: several of the launcher's reads
FED = 160 * 1024                            # what the pipe gives before it waits


def source_that_waits(ctx):
    """The kit's OC30.DLL is a pipe (Wine opens a Linux FIFO as a file): the launcher's copy of it
    reads what the case feeds and then waits, mid-file, for bytes that do not come, until the case
    kills it. Held open for writing by the case, so no open of it waits. A watcher looks at the
    real name in system32 from now on."""
    path = os.path.join(ctx.kit.path, "dlls_etc", CUT_SHORT)
    os.remove(path)
    os.mkfifo(path)
    ctx.pipe = os.open(path, os.O_RDWR)
    ctx.undo.append(lambda: stop_feeding(ctx))
    ctx.looks = RealNameWatcher(os.path.join(ctx.bed.system32, CUT_SHORT), CUT_SHORT_BYTES)
    ctx.undo.append(ctx.looks.stop)


def stop_feeding(ctx):
    if ctx.pipe is None:
        return
    path = os.path.join(ctx.kit.path, "dlls_etc", CUT_SHORT)
    # Drained, so that a feeder the launcher never read from is let go.
    drain = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    with contextlib.suppress(BlockingIOError):
        while os.read(drain, 1 << 16):
            pass
    os.close(drain)
    os.close(ctx.pipe)
    ctx.pipe = None


class RealNameWatcher:
    """Looks at a file's real name every few milliseconds: at every look it is absent or holds
    the whole of `whole`."""

    def __init__(self, path, whole):
        self.path, self.whole = path, whole
        self.looks, self.seen_whole, self.wrong = 0, 0, []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        while not self._stop.is_set():
            try:
                with open(self.path, "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                data = None
            self.looks += 1
            if data == self.whole:
                self.seen_whole += 1
            elif data is not None:
                self.wrong.append(len(data))
            time.sleep(0.005)

    def stop(self):
        self._stop.set()
        self._thread.join(10)


def temporary_copy(ctx, name):
    """The launcher's copy of `name` under its run's temporary name in system32, or None."""
    found = [entry for entry in os.listdir(ctx.bed.system32)
             if re.fullmatch(r"Vantrel\.[0-9A-F]{16}\." + re.escape(name) + r"\.tmp", entry)]
    ctx.test.assertLessEqual(len(found), 1, found)
    return os.path.join(ctx.bed.system32, found[0]) if found else None


def copy_waits_mid_file(ctx):
    """The pipe fed part of the file: the launcher has written some of it under the temporary
    name and waits for the rest."""
    feeder = threading.Thread(target=os.write, args=(ctx.pipe, CUT_SHORT_BYTES[:FED]), daemon=True)
    feeder.start()
    winebed._wait_for(lambda: not feeder.is_alive(), WAIT, what="the launcher to read what was fed")

    def on_disk():
        path = temporary_copy(ctx, CUT_SHORT)
        return (path is not None and os.path.getsize(path) > 0) or ctx.looks.wrong
    winebed._wait_for(on_disk, WAIT, what="part of the copy on disk")
    ctx.test.assertEqual(ctx.looks.wrong, [], "sizes seen under the real name")
    ctx.test.assertTrue(ctx.run.running())


def copy_cut_short(ctx):
    """What the kill left: the copies under their temporary names, the one it cut short a part
    of the file's bytes; none under a real name. The kit is then made whole."""
    path = temporary_copy(ctx, CUT_SHORT)
    ctx.test.assertIsNotNone(path, "the copy cut short")
    with open(path, "rb") as f:
        part = f.read()
    ctx.test.assertTrue(0 < len(part) < len(CUT_SHORT_BYTES) and CUT_SHORT_BYTES.startswith(part), len(part))
    ctx.test.assertEqual(ctx.before.system32_changes(ctx.bed.snapshot())[1:], ([], []))
    for name in STAGED:
        if name not in PRESENT:
            ctx.test.assertFalse(os.path.exists(os.path.join(ctx.bed.system32, name)), name)
    stop_feeding(ctx)
    source = os.path.join(ctx.kit.path, "dlls_etc", CUT_SHORT)
    os.remove(source)
    with open(source, "wb") as f:
        f.write(CUT_SHORT_BYTES)


def never_a_part_under_the_real_name(ctx):
    looks = ctx.looks
    looks.stop()
    ctx.test.assertEqual(looks.wrong, [], "sizes seen under the real name")
    # It looked all along, and saw the whole file that the next run copied.
    ctx.test.assertGreater(looks.looks, 100)
    ctx.test.assertGreater(looks.seen_whole, 0)


def pause_at_the_backups(recovery_calls=0):
    """The next start's first backup, after the editor calls its put-back of the killed run
    makes, is held once it is taken."""
    def arrange(ctx):
        ctx.backup_call = len(ctx.bed.regedit_log()) + recovery_calls + 1
        ctx.bed.pause_regedit_after(ctx.backup_call)
    return arrange


def back_at_the_backups(ctx):
    """Held at this start's first backup, before it stages anything: the killed run is put
    back (both keys and system32 as before it, its record gone)."""
    ctx.bed.wait_regedit_paused(ctx.backup_call, WAIT, run=ctx.run)
    try:
        ctx.test.assertRegex(ctx.bed.regedit_log()[ctx.backup_call - 1],
                             "^" + re.escape('regedit.exe /a "') + WORKING +
                             re.escape('\\registry_bak.REG" "' + HKLM_IDE_KEY + '"') + "$")
        mid = ctx.bed.snapshot()
        ctx.test.assertEqual(mid.hklm, ctx.before.hklm)
        ctx.test.assertEqual(mid.hkcu, ctx.before.hkcu)
        ctx.test.assertEqual(ctx.before.system32_changes(mid), ([], [], []))
        ctx.test.assertEqual(len(recorded_runs(mid.records)), 1, "this run's record alone")
        ctx.test.assertEqual(recorded_runs(mid.records) & ctx.killed, set())
        ctx.test.assert_other_view_untouched(ctx.before, mid)
    finally:
        ctx.bed.resume_regedit()


def no_import_since_the_start(ctx):
    """Put back from the record alone: no editor call before this start's backups."""
    ctx.test.assertEqual(ctx.backup_call, ctx.first_call + 1)


def left_in_temp(*names):
    """The earlier layout's files in the user's temporary folder, each naming only what it
    would have named (the IDE's keys, the debugger's registration, the system folder's copies
    and a file of the user's with the same bytes); the machine's own AMERICAN.VTD, with the
    kit's bytes, is in the system folder. All of it is part of the machine from here on."""
    def arrange(ctx):
        american = os.path.join(ctx.kit.path, "dlls_etc", "AMERICAN.VTD")
        victim = os.path.join(ctx.bed.drive_c, "Victim")
        contents = {
            "registry_bak.REG": "REGEDIT4\r\n\r\n[-" + HKLM_IDE_KEY + "]\r\n\r\n[" + HKLM_IDE_KEY +
                                "]\r\n\"RootDir\"=\"C:\\\\Planted\\\\\"\r\n\r\n",
            "registry_user_bak.REG": "REGEDIT4\r\n\r\n[-" + winebed.HKCU_IDE_KEY + "]\r\n\r\n[" +
                                     winebed.HKCU_IDE_KEY + "\\Globals]\r\n\"Planted\"=\"1\"\r\n\r\n",
            "vantrel_staged.txt": ctx.bed.win_path(os.path.join(ctx.bed.system32, "AMERICAN.VTD")) + "\r\n" +
                                  ctx.bed.win_path(os.path.join(victim, "AMERICAN.VTD")) + "\r\n",
            "vantrel_registration_bak.REG": "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\" +
                                            winebed.REGISTRATION_CLSID + "\\InprocServer32]\r\n"
                                            "@=\"C:\\\\Planted\\\\BORdbk70.dll\"\r\n\r\n",
        }
        for name in names:
            with open(os.path.join(ctx.bed.temp_dir, name), "w", encoding="cp1252", newline="") as f:
                f.write(contents[name])
        if "vantrel_staged.txt" in names:
            os.makedirs(victim)
            ctx.undo.append(lambda: shutil.rmtree(victim))
            for folder in (victim, ctx.bed.system32):
                shutil.copy(american, folder)
            ctx.victim = (victim, ctx.bed.listing(victim))
        ctx.before = ctx.bed.snapshot()
        ctx.registration = ctx.bed.registration()
    return arrange


def leftovers_named(*names):
    def text(ctx):
        return ("An earlier version of Vantrel left these files in your temporary folder "
                f'"{ctx.bed.temp_win}" from a run that was ended before it put the machine back:' +
                "".join(f"\r\n- {name}: {line}" for name, line in EARLIER_LEFTOVERS.items() if name in names) +
                "\r\n\r\nVantrel no longer uses that folder: any program of yours can write it, so nothing in it can "
                "be trusted to hold what its name says. Vantrel leaves the files as they are and names them at each "
                "start while they are there. An administrator can open each in Notepad, and where it holds only what "
                "is said here, put it back by hand, then delete it.")
    return text


def back_and_nothing_backed_up_yet(ctx):
    """While the Warning waits: the killed run is back, and this run has taken no backup."""
    mid = ctx.bed.snapshot()
    ctx.test.assertEqual((mid.hklm, mid.hkcu), (ctx.before.hklm, ctx.before.hkcu))
    ctx.test.assertEqual(ctx.before.system32_changes(mid), ([], [], []))
    ctx.test.assertEqual(recorded_runs(mid.records) & ctx.killed, set())
    calls = ctx.bed.regedit_log()[ctx.first_call:]
    ctx.test.assertEqual([call for call in calls if " /s " not in call], [], "a call of this run's own")


def earlier_registration_left(ctx):
    """What a run of the earlier layout that was killed left of the debugger library's
    registration: the library's keys, and its backup from before that run (none of the keys
    were there) both as the record in HKEY_LOCAL_MACHINE, under the name that version gave it,
    and as the file in the temporary folder, which stays as it is."""
    left = os.path.join(ctx.bed.temp_dir, "vantrel_registration_bak.REG")
    backup = "REGEDIT4\r\n\r\n" + "".join(f"[-{key}]\r\n" for key in winebed.REGISTRATION_KEYS
                                             if key.startswith("HKEY_LOCAL_MACHINE")) + "\r\n"
    with open(left, "w", encoding="cp1252", newline="") as f:
        f.write(backup)
    ctx.bed.reg_add(winebed.REGISTRATION_RECORDS, ctx.bed.temp_win + "\\vantrel_registration_bak.REG",
                    backup.encode("cp1252").hex() + "00", type="REG_BINARY")
    library = "C:\\\\Kits\\\\Earlier Kit\\\\dlls_etc\\\\BORdbk70.dll"
    ctx.bed.reg_import("REGEDIT4\r\n\r\n" + "".join(
        f"[{key}]\r\n@=\"{library}\"\r\n" for key in winebed.REGISTRATION_KEYS if key.startswith("HKEY_LOCAL_MACHINE")))
    ctx.test.assertTrue(all(ctx.bed.registration()[key] for key in winebed.REGISTRATION_KEYS
                            if key.startswith("HKEY_LOCAL_MACHINE")))
    ctx.before = ctx.bed.snapshot()


def earlier_registration_back(ctx):
    ctx.test.assertEqual(ctx.bed.registration(), dict.fromkeys(winebed.REGISTRATION_KEYS))
    ctx.test.assertIsNone(ctx.bed.reg_query(winebed.REGISTRATION_RECORDS))


def registration_as_before(ctx):
    ctx.test.assertEqual(ctx.bed.registration(), ctx.registration)


def victim_untouched(ctx):
    folder, listing = ctx.victim
    ctx.test.assertEqual(ctx.bed.listing(folder), listing)


# ---- checks in the middle of a case -------------------------------------------------------

def editor_gone_before_import(ctx):
    ctx.bed.wait_regedit_paused(2, WAIT, run=ctx.run)
    hide_editor(ctx)
    ctx.bed.resume_regedit()


def kept_in_one_working_folder(ctx, *names):
    """The one working folder left holds just these files; the run stays recorded."""
    mid = ctx.bed.snapshot()
    ctx.test.assertEqual(ctx.before.temp_changes(mid), ([], [], []))
    ctx.test.assertEqual(len(mid.working), 1, mid.working)
    ctx.test.assertEqual(sorted(next(iter(mid.working.values()))), sorted(n.lower() for n in names))
    ctx.test.assertIsNotNone(mid.records)
    return mid


def only_backups_kept(ctx):
    mid = kept_in_one_working_folder(ctx, "registry_bak.REG", "registry_user_bak.REG")
    ctx.test.assertIsNone(mid.hklm)
    ctx.test.assertIsNone(mid.hkcu)


def staging_left_by_the_kill(ctx):
    """The copies stand in system32, recorded by their bytes with the run, and its working
    folder holds its backups; the machine's own files and the temporary folder are untouched."""
    state = ctx.bed.snapshot()
    ctx.test.assertIn("bordbk70.dll", state.system32)
    ctx.test.assertEqual(state.system32["rtl70.bpl"], ctx.before.system32["rtl70.bpl"])
    ctx.test.assertEqual(list(state.working), sorted(ctx.killed))
    ctx.test.assertIn("registry_bak.reg", next(iter(state.working.values())))
    ctx.test.assertEqual([key.rsplit("\\", 1)[1].lower() for key, values in state.records.items() if "Copies" in values],
                         sorted(ctx.killed))
    ctx.test.assertEqual(ctx.bed.listing(ctx.bed.temp_dir), ctx.before.temp)


def files_in_the_working_folder(ctx):
    root = ctx.bed.listing(ctx.bed.drive_c)
    for name in ("registry_bak.reg", "registry_user_bak.reg", "registry.reg", "vantrel_staged.txt"):
        ctx.test.assertNotIn(name, root)
    ctx.test.assertRegex(ctx.bed.regedit_log()[0],
                         "^" + re.escape('regedit.exe /a "') + WORKING + re.escape('\\registry_bak.REG" "' + HKLM_IDE_KEY + '"') + "$")


def staged_in_the_system_folder(ctx):
    staged = ctx.bed.listing(ctx.bed.system32)
    ctx.test.assertTrue(all(n.lower() in staged for n in STAGED))
    ctx.test.assertEqual(ctx.bed.listing(os.path.join(ctx.bed.linux_path("L:\\"), "system32")), {})


def ide_started_from_kit(ctx):
    report = ctx.kit.ide_reports()[-1]
    ctx.test.assertEqual(report["command_line"], '"' + ctx.kit.ide_win + '"')


def relocated_to_drive_root(ctx):
    ide_started_from_kit(ctx)
    ctx.test.assertEqual(ctx.kit.ide_win, "K:\\\\Files\\Delphi7\\Bin\\delphi32.exe")
    machine = ctx.bed.reg_tree(HKLM_IDE_KEY)
    ctx.test.assertEqual(machine[HKLM_IDE_KEY]["RootDir"], ("REG_SZ", "K:\\\\Files\\Delphi7\\"))


def machine_backup_kept(ctx):
    """The restore wrote nothing: the staged key is gone, and its backup is the one copy."""
    mid = kept_in_one_working_folder(ctx, "registry_bak.REG")
    ctx.test.assertIsNone(mid.hklm)
    ctx.test.assertEqual(mid.hkcu, ctx.before.hkcu)
    ctx.test.assertRegex(ctx.bed.regedit_log()[-1],
                         "^" + re.escape('regedit.exe /s "') + WORKING + re.escape('\\registry_user_bak.REG"') + "$")


def second_launcher_refused(ctx):
    mid = ctx.bed.snapshot()
    second = ctx.start()
    answer_box(ctx, second, "Error", ALREADY_RUNNING)
    ctx.test.assertEqual(finish(ctx, second), 0)
    ctx.test.assertEqual(ctx.bed.snapshot(), mid)
    ctx.test.assertEqual(ctx.kit.start_count(), 1)


def watcher_closed_form(ctx):
    ctx.test.assertEqual(ctx.watcher.wait(timeout=WAIT), 0)


def no_editor_call(ctx):
    ctx.test.assertEqual(ctx.bed.regedit_log(), [])


def nothing_in_the_locked_folder(ctx):
    for call in ctx.bed.regedit_log():
        ctx.test.assertNotIn(ctx.env["temp"].lower(), call.lower())


def cannot_relocate(folder):
    """The box that names the file and gives the system's reason."""
    def text(ctx):
        named = f'Could not relocate the registry template: "{folder(ctx)}\\registry.REG": '
        return re.compile(re.escape(named) + r"\S.*")
    return text


# ---- the cases -------------------------------------------------------------------

@dataclasses.dataclass
class Case:
    name: str
    arrange: list          # run in order before the first start, after the machine was noted
    script: list           # steps
    registrations: int     # how often the debugger library gets registered in all
    win64: bool = False    # also run in a 64-bit prefix


CASES = [
    Case("editor missing at the backup", [kit(), plant, hide_editor],
         [Start(), Box("Error", CANNOT_BACK_UP), Ends()], 0),
    Case("editor missing at the import", [kit(), plant, pause_after_backups],
         [Start(), Do(editor_gone_before_import), Box("Warning", CANNOT_IMPORT), Ide(release=False),
          Do(show_editor), Release(), Ends()], 1),
    Case("editor missing at the restore and at the next run then back", [kit(), plant],
         [Start(), Ide(release=False), Do(hide_editor), Release(), Box("Error", CANNOT_RESTORE), Ends(),
          Do(only_backups_kept),
          # The next run cannot put the keys back either, so it must keep the backups and stop.
          Start(), Box("Error", CANNOT_RESTORE), Ends(), Do(only_backups_kept),
          Do(show_editor), Start(), Ide(), Ends()], 2, win64=True),
    Case("RegSvr32 missing", [kit(), plant, hide_regsvr32],
         [Start(), Box("Warning", CANNOT_REGISTER), Ide(), Ends()], 0),
    Case("system programs planted in the launcher and current folders", [kit(), plant],
         [Start(), Ide(), Ends()], 1),
    Case("temp unset", [kit(), without_temp],
         [Start(), Ide(release=False), Do(files_in_the_working_folder), Release(), Ends()], 1),
    *[Case(f"windir {how} a drive with a system32 of its own", [kit(), windir_elsewhere(unset)],
           [Start(), Ide(release=False), Do(staged_in_the_system_folder), Release(), Ends()], 1)
      for how, unset in (("unset on", True), ("pointing at", False))],
    Case("temporary folder cannot be written", [kit(), locked_temp],
         [Start(), Ide(), Ends(), Do(nothing_in_the_locked_folder)], 1),
    Case("TEMP a link re-pointed during the IDE run to a folder of planted files", [kit(), temp_through_a_link],
         [Start(), Ide(release=False), Do(repoint_the_link), Do(nothing_planted_reached_the_machine), Release(), Ends(),
          Do(nothing_planted_reached_the_machine), Do(no_path_through_the_temporary_folder)], 1, win64=True),
    Case("registry template is a folder", [kit(registry_template=None), template_is_a_folder],
         [Start(), Box("Error", cannot_relocate(lambda ctx: ctx.kit.win)), Ide(), Ends()], 1),
    Case("launcher folder at a drive root", [kit_at_drive_root],
         [Start(), Ide(release=False), Do(relocated_to_drive_root), Release(), Ends()], 1),
    Case("launcher folder under a path with Cyrillic letters", [kit_in_cyrillic],
         [Start(), Box("Error", cannot_name_the_launcher_folder), Ends(), Do(no_editor_call)], 0),
    Case("launcher folder with blanks and accents", [kit_with_blanks_and_accents],
         [Start(), Ide(release=False), Do(ide_started_from_kit), Release(), Ends()], 1),
    Case("killed during the IDE run and started again", [kit()],
         [Start(), Ide(release=False), Kill(), Do(staging_left_by_the_kill), Start(), Ide(), Ends()], 2),
    Case("killed during the IDE run and started again with another temporary folder", [kit()],
         [Start(), Ide(release=False), Kill(), Do(staging_left_by_the_kill), Do(another_temporary_folder), Start(),
          Ide(), Ends()], 2, win64=True),
    Case("closed from outside before the trigger", [kit(), close_at_once],
         [Start(), Do(watcher_closed_form), Ends(), Do(no_editor_call)], 0),
    Case("closed from outside while a box is open", [kit(info_ini=None)],
         [Start(), Box("Error", NO_ROOTDIR, close_form=True), Ends()], 0),
    Case("a second launcher while the first holds the IDE", [kit()],
         [Start(), Ide(release=False), Do(second_launcher_refused), Release(), Ends()], 1),
    # Killed runs put back at the next start, each held at that start's first backup to see it.
    Case("killed and its working folder cleaned away before the next start", [kit()],
         [Start(), Ide(release=False), Kill(), Do(working_folder_cleaned_away), Do(pause_at_the_backups()), Start(),
          Do(back_at_the_backups), Do(no_import_since_the_start), Ide(), Ends()], 2, win64=True),
    Case("killed and another folder under its working folder's name", [kit()],
         [Start(), Ide(release=False), Kill(), Do(working_folder_replaced), Do(pause_at_the_backups()), Start(),
          Do(back_at_the_backups), Do(no_import_since_the_start), Ide(), Ends(), Do(replaced_folder_left_alone)], 2),
    Case("killed and its launcher folder deleted before a start from another", [kit()],
         [Start(), Ide(release=False), Kill(), Do(kit_deleted_and_another_kit), Do(pause_at_the_backups(2)), Start(),
          Do(back_at_the_backups), Ide(), Ends()], 2),
    Case("killed in the middle of a copy", [kit(), source_that_waits],
         [Start(), Do(copy_waits_mid_file), Kill(), Do(copy_cut_short), Do(pause_at_the_backups(2)), Start(),
          Do(back_at_the_backups), Ide(), Ends(), Do(never_a_part_under_the_real_name)], 1),
    Case("killed and a file of a copy's name installed with other bytes", [kit()],
         [Start(), Ide(release=False), Kill(), Do(installed_after_the_kill("AMERICAN.VTD")),
          Do(pause_at_the_backups(2)), Start(), Box("Warning", CHANGED_COPIES.format("AMERICAN.VTD")),
          Do(back_at_the_backups), Ide(), Ends()], 2),
    # What an earlier version left in the user's temporary folder is named at each start, and
    # only named.
    Case("the earlier layout's key backups in the temporary folder and a killed run",
         [kit(), left_in_temp("registry_bak.REG", "registry_user_bak.REG")],
         [Start(), Box("Warning", leftovers_named("registry_bak.REG", "registry_user_bak.REG")), Ide(release=False),
          Kill(), Start(), Box("Warning", leftovers_named("registry_bak.REG", "registry_user_bak.REG"),
                               while_open=back_and_nothing_backed_up_yet), Ide(), Ends()], 2),
    Case("all of the earlier layout's files in the temporary folder", [kit(), left_in_temp(*EARLIER_LEFTOVERS)],
         [Start(), Box("Warning", leftovers_named(*EARLIER_LEFTOVERS)), Ide(), Ends(), Do(registration_as_before),
          Do(victim_untouched)], 1),
    Case("an earlier version's record of a killed run's registration and its file in the temporary folder",
         [kit(), earlier_registration_left],
         [Start(), Box("Warning", leftovers_named("vantrel_registration_bak.REG"), while_open=earlier_registration_back),
          Ide(), Ends(), Do(earlier_registration_back)], 1),
    Case("all of the earlier layout's files at a close before the trigger",
         [kit(), left_in_temp(*EARLIER_LEFTOVERS), close_at_once],
         [Start(), Do(watcher_closed_form), Ends(), Do(no_editor_call), Do(registration_as_before),
          Do(victim_untouched)], 0),
    Case("a restore that writes nothing and the next start with an editor that imports", [kit()],
         [Start(), Ide(release=False), Do(editor_ignores('registry_bak.REG"')), Release(),
          Box("Error", not_put_back(HKLM_IDE_KEY, "registry_bak.REG")), Ends(), Do(machine_backup_kept),
          Do(editor_imports_again), Start(), Ide(), Ends()], 2),
    Case("a template import that writes nothing", [kit(), editor_ignores('registry.REG"')],
         [Start(), Box("Warning", TEMPLATE_NOT_WRITTEN), Ide(), Ends()], 1),
    Case("another program tries to change the backups while the IDE runs", [kit(), tampering_with_the_backups],
         [Start(), Ide(release=False), Do(tampering_failed), Release(), Ends()], 1),
]


class FaultTest(winebed.BedTestCase):
    regedit_stand_in = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # So that a RegSvr32.exe planted where a search looks would really run, not
        # Wine's built-in one; system32's own copy still runs the built-in.
        cls.bed.reg_add(r"HKCU\Software\Wine\DllOverrides", "regsvr32.exe", "native,builtin")

    def prepare_machine(self):
        self.bed.reg_import(winebed.PREFILLED_KEYS)
        long_ago = time.time() - 30 * 24 * 3600
        for name, content in PRESENT.items():
            path = os.path.join(self.bed.system32, name)
            with open(path, "wb") as f:
                f.write(content)
            os.utime(path, (long_ago, long_ago))

    def run_case(self, case):
        self.bed.reset()
        self.prepare_machine()
        ctx = Ctx(self)
        ctx.before = self.bed.snapshot()
        self.assertIsNotNone(ctx.before.hklm)
        self.assertIsNotNone(ctx.before.hkcu)
        ctx.watch(self.bed.drive_c)
        try:
            for arrange in case.arrange:
                arrange(ctx)
            for step in case.script:
                step(ctx)
            self.assertFalse(ctx.run.running(), "the script must end with the launcher's end")
        finally:
            undo_all(ctx)
            if ctx.watcher is not None and ctx.watcher.poll() is None:
                ctx.watcher.kill()
                ctx.watcher.wait()
        self.assert_nothing_lost(ctx, case)

    def assert_nothing_lost(self, ctx, case):
        after = self.bed.snapshot()
        self.assert_machine_as_before(ctx.before, after)
        for folder, listing in ctx.watched.items():
            ignore = ("vantrel_regedit.log", "vantrel_regsvr.log")
            self.assertEqual(winebed._changes({n: i for n, i in listing.items() if n not in ignore},
                                              {n: i for n, i in self.bed.listing(folder).items() if n not in ignore}),
                             ([], [], []), folder)
        self.assertEqual(ctx.kit.start_count() + ctx.started_elsewhere, ctx.ides)
        for folder in ctx.plants:
            self.assertFalse(os.path.exists(os.path.join(folder, "started")), f"a program planted in {folder} ran")
        dlls = {("register " + kit.win.rstrip("\\") + "\\dlls_etc\\" + winebed.DEBUGGER_LIBRARY).lower()
                for kit in ctx.kits}
        self.assertEqual(len(after.regsvr_log), case.registrations, after.regsvr_log)
        self.assertTrue(all(line.lower() in dlls for line in after.regsvr_log), after.regsvr_log)
        # Started by full path, each editor call keeps its bare program name.
        for call in after.regedit_log:
            if call.startswith("call "):
                self.assertTrue(call.startswith("call regedit.exe /"), call)

    @classmethod
    def cases(cls):
        chosen = [n.strip() for n in os.environ.get("VANTREL_FAULT_CASES", "").split(",") if n.strip()]
        unknown = set(chosen) - {c.name for c in CASES}
        if unknown:
            raise ValueError(f"no case named {sorted(unknown)}")
        return [c for c in CASES if (not chosen or c.name in chosen) and (cls.prefix_kind == winebed.WIN32 or c.win64)]

    def test_each_fault_leaves_the_machine_as_it_was(self):
        for case in self.cases():
            with self.subTest(case.name):
                self.run_case(case)


class FaultIn64BitPrefixTest(FaultTest):
    prefix_kind = winebed.WIN64

    @classmethod
    def setUpClass(cls):
        if not cls.cases():
            raise unittest.SkipTest("none of the chosen cases runs in a 64-bit prefix")
        super().setUpClass()


if __name__ == "__main__":
    unittest.main()
