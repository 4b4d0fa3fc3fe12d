"""VantrelKit.exe make, with the real programs under Wine: a launcher folder made from a
stand-in IDE installed on the machine, then run from another drive once the installation is
gone; and the refusals, which leave everything as it was."""
import contextlib
import hashlib
import os
import shutil
import subprocess
import time
import unittest

import winebed
from winebed import HKCU_IDE_KEY, HKLM_IDE_KEY

OLD_TIME = time.mktime((2003, 8, 9, 12, 30, 0, 0, 0, -1))
# The tree below the IDE's root besides Bin\delphi32.exe: names a code page cannot write,
# an empty folder, a deeper one.
TREE = {
    "Bin\\dcc32.cfg": b"-u\"C:\\Program Files\\Borland\\Delphi7\\Lib\"\r\n",
    "Bin\\readonly.txt": b"kept read-only\r\n",
    "Lib\\SysUtils.dcu": bytes(range(256)) * 40,
    "Lib\\Debug\\SysUtils.dcu": b"debug build\r\n",
    "Source\\Rtl\\\u00dcber \u2713 \u6f22\u5b57.pas": b"unit Uber;\r\n",
    "Help\\old.hlp": b"an old help file\r\n",
}
EMPTY_FOLDER = "Projects\\Bpl"


def tree_state(root):
    """Every file and folder below `root`: relative path -> (kind, size, sha1, mtime, writable)."""
    state = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            digest = ""
            if name in files:
                with open(path, "rb") as f:
                    digest = hashlib.sha1(f.read()).hexdigest()
            state[os.path.relpath(path, root)] = ("file" if name in files else "folder", st.st_size if digest else 0,
                                                  digest, int(st.st_mtime), bool(st.st_mode & 0o200))
    return state


class KitMakeTest(winebed.BedTestCase):
    maxDiff = None
    regedit_stand_in = True  # the made kit's launcher exports the keys with /a

    def setUp(self):
        super().setUp()
        self.kits = os.path.join(self.bed.drive_c, "Kits")
        shutil.rmtree(self.kits, ignore_errors=True)
        os.makedirs(self.kits)
        self.kit_exe = os.path.join(winebed.vantrel_bin(), "VantrelKit.exe")

    def tearDown(self):
        winebed.uninstall_ide(self.bed)
        shutil.rmtree(self.kits, ignore_errors=True)

    def install(self):
        root = winebed.install_ide(self.bed, TREE)
        os.makedirs(os.path.join(root, *EMPTY_FOLDER.split("\\")))
        os.chmod(os.path.join(root, "Bin", "readonly.txt"), 0o444)
        os.utime(os.path.join(root, "Help", "old.hlp"), (OLD_TIME, OLD_TIME))
        os.utime(os.path.join(root, "Help"), (OLD_TIME, OLD_TIME))
        return root

    def make(self, target):
        return winebed.run_console(self.bed, self.kit_exe, ["make", target])

    def test_a_kit_made_here_runs_from_another_drive_once_the_ide_is_gone(self):
        root = self.install()
        installed = tree_state(root)
        system_files = {name: self.bed.listing(self.bed.system32)[name.lower()].sha1
                        for name in [winebed.DEBUGGER_LIBRARY] + winebed.SYSTEM_FILES}
        # An empty folder of that name is taken; the kit takes its place.
        path = os.path.join(self.kits, "Made Kit")
        os.makedirs(path)
        rc, out, err = self.make("C:\\Kits\\Made Kit")
        self.assertEqual((rc, err), (0, ""), out)
        self.assertIn("Made C:\\Kits\\Made Kit:", out)
        self.assertIn("dlls_etc: 21 of 21 files", out)
        self.assertIn("info.ini: rootdir=xx\\Program Files\\Borland\\Delphi7", out)
        self.assertTrue(out.rstrip().endswith("C:\\Kits\\Made Kit can run."), out)
        self.assertNotIn("Copying", out)  # progress is for a console only
        self.assertEqual(sorted(os.listdir(self.kits)), ["Made Kit"])

        # The tree whole, with its times and the read-only file; the launcher beside it.
        self.assertEqual(tree_state(os.path.join(path, "Files", "Delphi7")), installed)
        copied = tree_state(os.path.join(path, "Files", "Delphi7"))
        self.assertFalse(copied["Bin/readonly.txt"][4])
        self.assertEqual(copied["Help/old.hlp"][3], int(OLD_TIME))
        self.assertEqual(copied["Help"][3], int(OLD_TIME))
        with open(os.path.join(path, "Vantrel.exe"), "rb") as made, open(self.bed.vantrel_exe, "rb") as shipped:
            self.assertEqual(made.read(), shipped.read())
        dlls = self.bed.listing(os.path.join(path, "dlls_etc"))
        self.assertEqual({name: dlls[name.lower()].sha1 for name in system_files}, system_files)
        self.assertEqual(len(dlls), 21)
        # Both keys as an 8-bit export writes them, each type as it was.
        with open(os.path.join(path, "registry.REG"), "rb") as f:
            self.assertEqual(f.read().decode("cp1252"), winebed.INSTALLED_IDE_KEYS)
        with open(os.path.join(path, "info.ini"), "rb") as f:
            ini = f.read().decode("cp1252").split("\r\n")
        self.assertEqual([line for line in ini if not line.startswith(";")],
                         ["[General]", "rootdir=xx\\Program Files\\Borland\\Delphi7", "ispebuild=0", ""])
        self.assertIn(";keepsettings=1", ini)

        # No installation left; the kit runs from M:, the IDE sees its own tree and the files.
        winebed.uninstall_ide(self.bed)
        self.bed.map_drive("M", self.kits)
        kit = winebed.LauncherFolder(self.bed, path)
        self.assertEqual(kit.win, "M:\\Made Kit")
        tree = kit.win + "\\Files\\Delphi7"
        expected = {
            "value " + HKLM_IDE_KEY + "|RootDir": tree + "\\",
            "value " + HKLM_IDE_KEY + "|App": tree + "\\Bin\\delphi32.exe",
            "value " + HKLM_IDE_KEY + "\\Library|Package DPL Output": tree + "\\Projects\\Bpl",
            "value " + HKCU_IDE_KEY + "\\Library|Search Path": tree + "\\Lib",
            "value " + HKCU_IDE_KEY + "\\Globals|ForceEnvOptionsUpdate": "1",
        }
        for name in system_files:
            expected["file C:\\windows\\system32\\" + name] = True
        kit.write_checks(list(expected))
        kit.hold_ide()
        before = self.bed.snapshot()
        self.assertIsNone(before.hklm)
        try:
            run = self.bed.start_launcher(kit)
            kit.wait_ide_started(run=run)
            kit.release_ide()
            self.assertEqual(run.wait(), 0)
        finally:
            self.bed.unmap_drive("M")
        seen = {kind + " " + what: (data if found else None) if kind == "value" else found
                for kind, found, what, data in kit.ide_reports()[-1]["checks"]}
        self.assertEqual(seen, expected)
        self.assertEqual(self.bed.boxes(), [])
        self.assert_machine_as_before(before, self.bed.snapshot())

    def test_what_the_kit_cannot_carry_is_named_and_the_kit_is_made(self):
        root = self.install()
        # Run-time files: one only in Borland Shared, one only deep in the IDE's tree, one nowhere.
        shared = os.path.join(self.bed.linux_path("C:\\Program Files\\Common Files"), "Borland Shared", "Spell")
        os.makedirs(shared)
        os.makedirs(os.path.join(root, "Lib", "Ocx"))
        found_elsewhere = {"VSPELL32.OCX": (shared, b"from Borland Shared"),
                           "OC30.DLL": (os.path.join(root, "Lib", "Ocx"), b"from deep in the IDE's tree")}
        for name, (folder, data) in found_elsewhere.items():
            os.remove(os.path.join(self.bed.system32, name))
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        for name in ("CFX32.OCX", "VCF132.OCX"):
            os.remove(os.path.join(self.bed.system32, name))
        # A value name the 8-bit code page cannot write.
        self.bed.reg_add(HKCU_IDE_KEY + "\\Library", "Browsing \u2713", "x")
        try:
            rc, out, err = self.make("C:\\Kits\\Kit")
        finally:
            shutil.rmtree(os.path.dirname(shared))
        self.assertEqual(rc, 1, "the check finds the kit without CFX32.OCX")
        self.assertIn("  dlls_etc: 19 of 21 files, ", out)
        self.assertIn(": 17 from C:\\windows\\system32, 1 from the IDE's folder, 1 from C:\\Program Files\\Common "
                      "Files\\Borland Shared; missing: CFX32.OCX, VCF132.OCX\r\n", out)
        lines = err.splitlines()
        # One line names every run-time file found nowhere.
        self.assertEqual(lines[:2], [
            "Warning: dlls_etc: CFX32.OCX and VCF132.OCX are neither in C:\\windows\\system32 nor in the IDE's folder "
            "nor in C:\\Program Files\\Common Files\\Borland Shared, so the kit is made without them. If the IDE "
            "needs them, copy them into C:\\Kits\\Kit\\dlls_etc.",
            "Warning: " + HKCU_IDE_KEY + "\\Library: the value \"Browsing ?\" holds characters this Windows' 8-bit "
            "code page cannot write; registry.REG has \"?\" in their place. Change the value in the IDE, or make the "
            "kit where the code page writes it."])
        self.assertTrue(any(line.startswith("Error: dlls_etc lacks CFX32.OCX, VCF132.OCX") for line in lines[2:]), err)
        kit = os.path.join(self.kits, "Kit")
        dlls = self.bed.listing(os.path.join(kit, "dlls_etc"))
        self.assertNotIn("cfx32.ocx", dlls)
        self.assertEqual(len(dlls), 19)
        for name, (_, data) in found_elsewhere.items():
            with open(os.path.join(kit, "dlls_etc", name), "rb") as f:
                self.assertEqual(f.read(), data)
        with open(os.path.join(kit, "registry.REG"), "rb") as f:
            self.assertIn(b'\r\n"Browsing ?"="x"\r\n', f.read())

    def test_a_refused_or_failed_make_changes_nothing(self):
        lone_kit_exe = os.path.join(self.bed.drive_c, "Tools", "VantrelKit.exe")
        os.makedirs(os.path.dirname(lone_kit_exe), exist_ok=True)
        shutil.copy(self.kit_exe, lone_kit_exe)
        cases = [
            # (what, arrange, target, the line's start; the kit maker beside Vantrel.exe or not)
            ("no IDE installed", lambda: None, "C:\\Kits\\Kit",
             "No IDE is installed on this machine: there is no registry key " + HKLM_IDE_KEY, self.kit_exe),
            ("a folder with a file in it", self.nonempty_target, "C:\\Kits\\Kit",
             "C:\\Kits\\Kit is not empty: name a new or an empty folder.", self.kit_exe),
            ("a path the 8-bit code page cannot write", self.install, "C:\\Kits\\Kit \u2713",
             "C:\\Kits\\Kit \u2713: this Windows' 8-bit code page cannot write the path", self.kit_exe),
            ("an installation without its IDE", self.ide_without_delphi32, "C:\\Kits\\Kit",
             "The IDE's folder C:\\Program Files\\Borland\\Delphi7 (RootDir in " + HKLM_IDE_KEY +
             ") has no Bin\\delphi32.exe", self.kit_exe),
            ("no Vantrel.exe beside the kit maker", self.install, "C:\\Kits\\Kit",
             "There is no Vantrel.exe in C:\\Tools, beside VantrelKit.exe", lone_kit_exe),
            # Two names Windows takes for one: the second copy fails once the first is made.
            ("a copy that fails midway", self.ide_with_names_apart_only_in_case, "C:\\Kits\\Kit",
             "Could not copy C:\\Program Files\\Borland\\Delphi7\\Zeta\\", self.kit_exe),
        ]
        for what, arrange, target, why, exe in cases:
            with self.subTest(what):
                winebed.uninstall_ide(self.bed)
                shutil.rmtree(self.kits)
                os.makedirs(self.kits)
                arrange()
                before = tree_state(self.kits)
                rc, out, err = winebed.run_console(self.bed, exe, ["make", target])
                self.assertEqual(rc, 1)
                self.assertEqual(out, "")
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertTrue(lines[0].startswith("Error: " + why), lines[0])
                self.assertEqual(tree_state(self.kits), before)
        self.assertTrue(lines[0].endswith(". Nothing was made."), lines[0])

    def test_on_a_console_of_its_own_it_shows_its_usage_until_a_key_is_pressed(self):
        # console.exe own starts it on a new console, as a double-click does, and sends its output
        # to a file: the test learns what it shows without attaching to the console it decides on.
        console = os.path.join(self.bed.stand_ins, "console.exe")
        output = os.path.join(self.bed.drive_c, "kit_console.txt")
        kit = self.bed.win_path(self.kit_exe)
        cases = [
            # (what, how it is started, whether it waits for a key)
            ("double-clicked", [kit], True),
            # Another process, older than the program, joins its console as it starts, as a tool that
            # reads consoles may, on a slow machine before the program's first line: it gave the
            # console to nobody.
            ("double-clicked, its console joined as it starts", ["--looked-at", "--", kit], True),
            # Started by a process that has ended before the program's first line ("cmd /c start").
            ("double-clicked, its starter gone", ["--orphaned", "--", kit], True),
            ("typed at a command prompt", ["cmd", "/c", kit], False),
        ]
        for what, command, waits in cases:
            with self.subTest(what):
                for path in (output, output + ".pid", output + ".tid", output + ".looking", output + ".looking.ready"):
                    with contextlib.suppress(FileNotFoundError):
                        os.remove(path)
                args = ["own", self.bed.win_path(output)] + (command if command[0].startswith("--") else
                                                             ["--"] + command)
                proc = subprocess.Popen(["wine", console] + args, env=self.bed.env(), cwd=self.bed.drive_c,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                try:
                    def shown():
                        with contextlib.suppress(FileNotFoundError), open(output, "rb") as f:
                            return f.read().decode("utf-8")
                        return ""
                    if waits:
                        # Or it has ended: then it did not wait, and that is the failure shown.
                        winebed._wait_for(lambda: "Press any key" in shown() or proc.poll() is not None, 180,
                                          what="the usage and its wait")
                        text = shown()
                        self.assertIn("Press any key", text, f"it ended with {proc.poll()} without waiting")
                        self.assertIn("VantrelKit make TARGET", text)
                        self.assertTrue(text.rstrip().endswith("Press any key to close this window."), text)
                        # A new console window is 80 columns wide.
                        self.assertLessEqual(max(len(line) for line in text.splitlines()), 80, text)
                        time.sleep(1)
                        self.assertIsNone(proc.poll(), "it went without a key")
                        with open(output + ".pid") as f:
                            pid = f.read().strip()
                        self.assertEqual(self.bed.wine([console, pid, "key"])[0], 0)
                    self.assertEqual(proc.wait(timeout=180), 2)
                    self.assertIn("VantrelKit make TARGET", shown())
                    self.assertEqual("Press any key" in shown(), waits)
                    if command[0] == "--looked-at":
                        self.assertTrue(os.path.exists(output + ".looking"), "the looker never was on the console")
                finally:
                    if proc.poll() is None:
                        self.bed.kill_windows_process("VantrelKit.exe")
                        proc.wait(timeout=60)

    def nonempty_target(self):
        self.install()
        os.makedirs(os.path.join(self.kits, "Kit"))
        with open(os.path.join(self.kits, "Kit", "keep.txt"), "wb") as f:
            f.write(b"mine\r\n")

    def ide_without_delphi32(self):
        os.remove(os.path.join(self.install(), "Bin", "delphi32.exe"))

    def ide_with_names_apart_only_in_case(self):
        zeta = os.path.join(self.install(), "Zeta")
        os.makedirs(zeta)
        for name in ("same.txt", "SAME.TXT"):
            with open(os.path.join(zeta, name), "wb") as f:
                f.write(name.encode() + b"\r\n")


# A 32-bit program's views on 64-bit Windows: the keys under Wow6432Node, the files in SysWOW64.
KitMakeIn64BitPrefixTest = winebed.in_64_bit_prefix(
    KitMakeTest, "test_a_kit_made_here_runs_from_another_drive_once_the_ide_is_gone")


if __name__ == "__main__":
    unittest.main()
