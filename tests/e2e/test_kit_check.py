"""`VantrelKit.exe check FOLDER` under Wine, on launcher folders made of stand-ins.

A sound folder exits 0; each broken one exits 1 with a line that names its fault.
Whatever the folder, check leaves every file and folder in it as it was (names,
sizes, hashes, times). Output is redirected, so the kit maker writes UTF-8 and
only the summary and the problem lines, no progress.
"""
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import winebed
from winebed import DEFAULT_TEMPLATE, SYSTEM_FILES

OUTSIDE_KEY = "HKEY_CURRENT_USER\\Software\\Vantrel Elsewhere"


def tree(folder):
    """Every file and folder under `folder`: relative path -> (size, sha1, mtime), or
    "folder"."""
    result = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs:
            result[os.path.relpath(os.path.join(root, name), folder)] = "folder"
        for name in files:
            path = os.path.join(root, name)
            st = os.stat(path)
            with open(path, "rb") as f:
                digest = hashlib.sha1(f.read()).hexdigest()
            result[os.path.relpath(path, folder)] = (st.st_size, digest, st.st_mtime_ns)
    return result


def remove(relative):
    return lambda folder: os.remove(os.path.join(folder.path, relative))


# name, launcher_folder() arguments, what to do to the folder afterwards, part of the line
BROKEN = [
    ("no launcher", {}, remove("Vantrel.exe"), "Vantrel.exe is missing"),
    ("no rootdir", {"info_ini": "[General]\r\nispebuild=0\r\n"}, None, "info.ini has no rootdir"),
    ("no template", {"registry_template": None}, None, "registry.REG is missing"),
    ("UTF-8 template", {"registry_template": ("\ufeff" + DEFAULT_TEMPLATE).encode("utf-8")}, None,
     "registry.REG is neither REGEDIT4 nor"),
    ("empty template", {"registry_template": b""}, None, "registry.REG is neither REGEDIT4 nor"),
    ("key outside the IDE's", {"registry_template": DEFAULT_TEMPLATE + "[" + OUTSIDE_KEY + "]\r\n\"a\"=\"b\"\r\n"},
     None, "registry.REG writes " + OUTSIDE_KEY + ", outside the IDE's keys"),
    ("rootdir not in the template", {"info_ini": "[General]\r\nrootdir=xx\\Tools\\Delphi7\r\n"}, None,
     "(on this machine C:\\Tools\\Delphi7) occurs nowhere in registry.REG"),
    # 8-bit text as the user wrote it (code page 1252 here), not as "?".
    ("a key outside with letters beyond ASCII",
     {"registry_template": DEFAULT_TEMPLATE + "[HKEY_CURRENT_USER\\Software\\Gr\u00fc\u00dfe]\r\n"}, None,
     "registry.REG writes HKEY_CURRENT_USER\\Software\\Gr\u00fc\u00dfe, outside the IDE's keys"),
    ("rootdir with letters beyond ASCII", {"info_ini": "[General]\r\nrootdir=xx\\Werkzeuge f\u00fcr Delphi\r\n"}, None,
     "rootdir xx\\Werkzeuge f\u00fcr Delphi (on this machine C:\\Werkzeuge f\u00fcr Delphi) occurs nowhere"),
    ("no IDE", {"ide": "missing"}, None, "Files\\Delphi7\\Bin\\delphi32.exe is missing"),
    ("a run-time file missing", {"dlls": [f for f in SYSTEM_FILES if f != "vcl70.bpl"]}, None,
     "dlls_etc lacks vcl70.bpl:"),
    ("folder under a Cyrillic name", {"name": "Проекты"}, None,
     "Проекты has a path this Windows' 8-bit code page cannot write"),
]


class KitCheckTest(winebed.BedTestCase):

    @classmethod
    def setUpClass(cls):
        cls.kit_exe = os.path.join(winebed.vantrel_bin(), "VantrelKit.exe")
        super().setUpClass()

    def check(self, folder):
        """Runs check on the folder: (exit code, output lines, error lines)."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            rc = subprocess.run(["wine", self.kit_exe, "check", folder.win], env=self.bed.env(),
                                stdout=out, stderr=err, stdin=subprocess.DEVNULL, timeout=180).returncode
            out.seek(0)
            err.seek(0)
            return (rc, out.read().decode("utf-8").splitlines(), err.read().decode("utf-8").splitlines())

    def folder(self, name="Kit", **arguments):
        return self.bed.launcher_folder(name, hold=False, **arguments)

    def test_sound_kit_can_run(self):
        for name, arguments in [
            ("sound", {}),
            ("Unicode template", {"registry_template": (
                "\ufeffWindows Registry Editor Version 5.00" + DEFAULT_TEMPLATE[len("REGEDIT4"):]).encode("utf-16-le")}),
        ]:
            with self.subTest(name):
                folder = self.folder(**arguments)
                before = tree(folder.path)
                rc, out, err = self.check(folder)
                self.assertEqual(rc, 0, out + err)
                self.assertEqual(err, [])
                self.assertIn(folder.win + " can run.", out)
                self.assertEqual(tree(folder.path), before)
                # It learned what registering the library writes without writing it to the machine.
                self.assertEqual(set(self.bed.registration().values()), {None})
                self.assertIsNone(self.bed.reg_query("HKEY_CURRENT_USER\\Software\\Vantrel registration scratch"))

    def test_each_broken_kit_names_its_fault_and_changes_nothing(self):
        for name, arguments, damage, part in BROKEN:
            with self.subTest(name):
                folder = self.folder(**({"name": "Kit"} | arguments))
                if damage:
                    damage(folder)
                before = tree(folder.path)
                rc, out, err = self.check(folder)
                self.assertEqual(rc, 1, out + err)
                lines = out + err
                self.assertTrue(any(part in line for line in lines), lines)
                self.assertTrue(any("cannot run: 1 problem." in line for line in out), lines)
                self.assertEqual(tree(folder.path), before)
                shutil.rmtree(folder.path)

    def test_a_folder_that_is_not_there_is_one_problem(self):
        folder = self.folder()
        shutil.rmtree(folder.path)
        rc, out, err = self.check(folder)
        self.assertEqual(rc, 1, out + err)
        self.assertEqual(err, ["Error: " + folder.win + " is not a folder: name a launcher folder, "
                                                        "the one that holds Vantrel.exe."])
        self.assertFalse(os.path.exists(folder.path))

    def test_warnings_leave_the_exit_code_alone(self):
        folder = self.folder(info_ini="[General]\r\nrootdir=xx\\Program Files\\Borland\\Delphi7\r\n"
                                      "ispebuild=1\r\nkeepsettings=1\r\n", dlls=[])
        with open(os.path.join(folder.path, "dlls_etc", winebed.DEBUGGER_LIBRARY), "w") as f:
            f.write("no library\r\n")
        # A path the 8-bit functions cannot open: a file of 279 characters in a folder of 253.
        deep = os.path.join(folder.path, "Files", "Delphi7", "Source", "n" * 220)
        os.makedirs(deep)
        with open(os.path.join(deep, "a unit of a long name.pas"), "w") as f:
            f.write("unit\r\n")
        rc, out, err = self.check(folder)
        self.assertEqual(rc, 0, out + err)
        lines = out + err
        self.assertTrue(any("ispebuild is on" in line for line in lines), lines)
        self.assertTrue(any("keepsettings is on" in line for line in lines), lines)
        self.assertIn("Warning: dlls_etc\\BORdbk70.dll: Vantrel cannot learn what registering it writes (it is no "
                      "32-bit library), so its registration will stay on every machine the kit runs on.", lines)
        self.assertIn("Warning: " + folder.win + "\\Files\\Delphi7\\Source\\" + "n" * 220 + "\\a unit of a long name.pas "
                      "is 279 characters long: the launcher's and the IDE's 8-bit functions cannot open a path longer than 259 characters. Move the kit to a shorter "
                      "folder, or shorten the names in it.", lines)

    def test_a_library_that_crashes_as_it_registers_cannot_end_the_check(self):
        """It is called in a process of the kit maker's own, which the crash ends instead."""
        self.bed.reg_add(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "0", type="REG_DWORD")
        folder = self.folder()
        shutil.copy(os.path.join(self.bed.stand_ins, "BORdbk70_crashes.dll"),
                    os.path.join(folder.path, "dlls_etc", winebed.DEBUGGER_LIBRARY))
        rc, out, err = self.check(folder)
        self.assertEqual(rc, 0, out + err)
        lines = out + err
        self.assertTrue(any(re.fullmatch(
            re.escape("Warning: dlls_etc\\BORdbk70.dll: Vantrel cannot learn what registering it writes (its "
                      "DllRegisterServer ended the process that called it (exit code 0x") + "[0-9A-F]{8}" +
            re.escape(")), so its registration will stay on every machine the kit runs on."), line) for line in lines),
            lines)
        self.assertIn(folder.win + " can run.", lines)
        self.assertEqual(self.bed.windows_pids("VantrelKit.exe"), [])


if __name__ == "__main__":
    unittest.main()
