"""The debugger library's registration under Wine, with the real regsvr32 and registry and a
stand-in library that registers itself as a COM server does: during the IDE run the class names
the kit's file; afterwards, and after a killed run once the launcher has started again (with
another temporary folder), every key of the registration is as it was, the machine's own
registration included; a library whose registration cannot be learned, because it fails,
crashes or never returns, gets one Warning and the run goes on; a name of the user's own
classes with line breaks in it reaches no machine key; a request to learn that comes in the
environment alone loads nothing. In a 64-bit prefix too."""
import os
import re
import shutil
import unittest

import winebed
from winebed import REGISTRATION_CLSID, REGISTRATION_IID, REGISTRATION_LIBID, REGISTRATION_PROGID

CLASS_SERVER = "HKCR\\CLSID\\" + REGISTRATION_CLSID + "\\InprocServer32|"
TYPELIB_FILE = "HKCR\\TypeLib\\" + REGISTRATION_LIBID + "\\1.0\\0\\win32|"
CLASSES = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\"
# The machine's own installation of the IDE registered its debugger from elsewhere: another
# path, another threading model, a value of another type, another version of the type library.
OWN_REGISTRATION = (
    "REGEDIT4\r\n\r\n"
    f"[{CLASSES}CLSID\\{REGISTRATION_CLSID}]\r\n"
    "@=\"Borland debugger\"\r\n"
    f"[{CLASSES}CLSID\\{REGISTRATION_CLSID}\\InprocServer32]\r\n"
    "@=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\Bin\\\\bordbk70.dll\"\r\n"
    "\"ThreadingModel\"=\"Apartment\"\r\n"
    "\"Flags\"=dword:00000007\r\n"
    f"[{CLASSES}{REGISTRATION_PROGID}]\r\n"
    "@=\"Borland debugger\"\r\n"
    f"[{CLASSES}{REGISTRATION_PROGID}\\CLSID]\r\n"
    f"@=\"{REGISTRATION_CLSID}\"\r\n"
    f"[{CLASSES}TypeLib\\{REGISTRATION_LIBID}\\2.0]\r\n"
    "@=\"Borland debugger 2.0\"\r\n"
    f"[{CLASSES}TypeLib\\{REGISTRATION_LIBID}\\2.0\\0\\win32]\r\n"
    "@=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\Bin\\\\bordbk70.dll\"\r\n\r\n")
CANNOT_LEARN = ("Vantrel could not learn what registering the debugger library \"{library}\" writes to the "
                "registry: {why}. RegSvr32.exe registers it all the same, so that registration will stay on "
                "this machine after the IDE has closed.")
NO_ANSWER = ("The debugger library \"{library}\" did not answer when Vantrel asked what registering it writes to "
             "the registry, so it was not registered: RegSvr32.exe would wait for it the same way. The IDE's "
             "debugger may not work.")
# A subkey of the user's own class key whose name, written into a registry file as it is,
# would end the key's line and begin one that names a machine key.
PLANTED_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Planted by a name"
USERS_CLASS = "HKEY_CURRENT_USER\\SOFTWARE\\Classes\\CLSID\\" + REGISTRATION_CLSID


def write_text(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


class RegistrationTest(winebed.BedTestCase):
    regedit_stand_in = True

    def machine(self):
        """The snapshot, the registration in the launcher's view, and in a 64-bit prefix in the other."""
        return (self.bed.snapshot(), self.bed.registration(),
                self.bed.registration(view=64) if self.bed.kind == winebed.WIN64 else None)

    def assert_back(self, before):
        snapshot, registration, other_view = self.machine()
        self.assertEqual(registration, before[1])
        self.assertEqual(other_view, before[2])
        self.assert_machine_as_before(before[0], snapshot)

    def run_kit(self, own_registration, env=None, checks=()):
        """Runs a kit to the IDE's start; returns (kit, run, the machine before)."""
        if own_registration:
            self.bed.reg_import(OWN_REGISTRATION)
            if self.bed.kind == winebed.WIN64:
                # Its type library's interface, which 64-bit Windows keeps in both views.
                interface = CLASSES + "Interface\\" + REGISTRATION_IID
                self.bed.reg_add(interface, "", "IVantrelStandInDebugger of the machine's own", view=64)
                self.bed.reg_add(interface + "\\TypeLib", "", REGISTRATION_LIBID, view=64)
                self.bed.reg_add(interface + "\\TypeLib", "Version", "2.0", view=64)
        before = self.machine()
        self.assertEqual(before[1][CLASSES + "CLSID\\" + REGISTRATION_CLSID] is not None, own_registration)
        kit = self.bed.launcher_folder("Kit")
        kit.write_checks(["value " + CLASS_SERVER, "value " + TYPELIB_FILE, *checks])
        run = self.bed.start_launcher(kit, env=env)
        kit.wait_ide_started(run=run)
        # The IDE finds the kit's debugger, through HKEY_CLASSES_ROOT as COM looks it up.
        library = kit.win + "\\dlls_etc\\" + winebed.DEBUGGER_LIBRARY
        self.assertEqual([(what, data) for _, _, what, data in kit.ide_reports()[-1]["checks"][:2]],
                         [(CLASS_SERVER, library), (TYPELIB_FILE, library)])
        return kit, run, before

    def test_put_back_exactly_with_or_without_the_machines_own_registration(self):
        for own in (False, True):
            with self.subTest("the machine's own registration" if own else "none before"):
                self.bed.reset()
                kit, run, before = self.run_kit(own)
                kit.release_ide()
                self.assertEqual(run.wait(), 0)
                self.assertEqual(self.bed.boxes(), [])
                self.assert_back(before)
                self.assertEqual(self.bed.regsvr_log(), ["register " + kit.win + "\\dlls_etc\\BORdbk70.dll"])

    def test_a_killed_run_is_put_back_by_the_next_start_whatever_its_temporary_folder(self):
        kit, run, before = self.run_kit(True)
        self.assertEqual(run.kill(), 1)
        kit.release_ide()
        killed = self.machine()
        self.assertNotEqual(killed[1], before[1])
        # Recorded where any administrator's start finds it, with the run's files in a folder of its own.
        self.assertIsNotNone(killed[0].records)
        self.assertEqual(len(killed[0].working), 1)
        self.assertEqual(killed[0].temp, before[0].temp)

        other_temp = os.path.join(self.bed.drive_c, "Another Temp")
        os.makedirs(other_temp, exist_ok=True)
        kit.hold_ide()
        again = self.bed.start_launcher(kit, env={"temp": self.bed.win_path(other_temp),
                                                  "tmp": self.bed.win_path(other_temp)})
        kit.wait_ide_started(count=2, run=again)
        kit.release_ide()
        self.assertEqual(again.wait(), 0)
        self.assertEqual(self.bed.boxes(), [])
        self.assert_back(before)

    def test_a_library_that_cannot_be_learned_from_gets_one_warning_and_the_run_goes_on(self):
        def stand_in(name):
            return lambda path: shutil.copy(os.path.join(self.bed.stand_ins, name), path)
        # (what, the box's text as a pattern, the library, whether RegSvr32 calls it)
        cases = [
            ("no library", re.escape(CANNOT_LEARN.format(library="{library}", why="it is no 32-bit library")),
             lambda path: write_text(path, "no library\r\n"), False),
            ("its registration fails",
             re.escape(CANNOT_LEARN.format(library="{library}", why="its DllRegisterServer failed with 0x80040201")),
             stand_in("BORdbk70_fails.dll"), True),
            # A crash ends only the process that learns, and then only RegSvr32's.
            ("its registration crashes",
             re.escape(CANNOT_LEARN.format(library="{library}", why="its DllRegisterServer ended the process that "
                                                                   "called it (exit code 0x")).replace(
                 re.escape("0x"), "0x[0-9A-F]{8}\\)"),
             stand_in("BORdbk70_crashes.dll"), True),
            # One that never returns would hold RegSvr32, and the run, just the same.
            ("its registration never returns", re.escape(NO_ANSWER.format(library="{library}")),
             stand_in("BORdbk70_hangs.dll"), False),
        ]
        # As on a user's machine without a debugger: a crashing program ends at once, no dialog.
        self.bed.reg_add(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "0", type="REG_DWORD")
        for what, text, library, registered in cases:
            with self.subTest(what):
                self.bed.reset()
                self.bed.reg_import(OWN_REGISTRATION)
                before = self.machine()
                kit = self.bed.launcher_folder("Kit")
                path = kit.win + "\\dlls_etc\\" + winebed.DEBUGGER_LIBRARY
                library(os.path.join(kit.path, "dlls_etc", winebed.DEBUGGER_LIBRARY))
                run = self.bed.start_launcher(kit)
                box = self.bed.wait_box("Warning", run=run)
                self.assertRegex(box.text, "^" + text.replace(re.escape("{library}"), re.escape(path)) + "$")
                self.bed.click("Warning", 1)
                kit.wait_ide_started(run=run)
                self.assertEqual(self.bed.boxes(), [])
                kit.release_ide()
                self.assertEqual(run.wait(), 0)
                self.assertEqual(self.bed.boxes(), [])
                # None writes anything; RegSvr32 was given the library unless it would wait forever.
                self.assert_back(before)
                self.assertEqual(self.bed.regsvr_log(), ["register " + path] if registered else [])
                self.assertEqual(self.bed.windows_pids("Vantrel.exe", "regsvr32.exe"), [])

    def test_a_users_class_name_with_line_breaks_reaches_no_machine_key(self):
        """Any program of the user's can write such a name below the user's own classes."""
        # "x]", CR LF CR LF, "[HKEY_LOCAL_MACHINE", and below it SOFTWARE\Planted by a name.
        rc, out = self.bed.wine([os.path.join(self.bed.stand_ins, "make_key.exe"), "HKCU",
                                 USERS_CLASS.split("\\", 1)[1] + "\\x]\\r\\n\\r\\n[" + PLANTED_KEY,
                                 "Run", "C:\\planted.exe"])
        self.assertEqual(rc, 0, out)
        users_classes = self.bed.reg_tree(USERS_CLASS)
        self.assertIsNotNone(users_classes)
        kit, run, before = self.run_kit(False, checks=["key " + PLANTED_KEY.replace("HKEY_LOCAL_MACHINE", "HKLM")])
        self.assertEqual(kit.ide_reports()[-1]["checks"][2][1], False, "the planted key during the IDE run")
        kit.release_ide()
        self.assertEqual(run.wait(), 0)
        self.assertEqual(self.bed.boxes(), [])
        self.assertIsNone(self.bed.reg_query(PLANTED_KEY))
        self.assertEqual(self.bed.reg_tree(USERS_CLASS), users_classes)
        self.assert_back(before)

    def test_a_request_to_learn_in_the_environment_alone_loads_nothing(self):
        """A program without administrator rights can set variables for an elevated start (the
        user's environment in the registry) but cannot hand that start the launcher's pipe."""
        before = self.machine()
        kit = self.bed.launcher_folder("Kit")
        library = kit.win + "\\dlls_etc\\" + winebed.DEBUGGER_LIBRARY
        planted = "SOFTWARE\\Planted scratch"
        # The whole request, as the variable once carried it; and a number that is no handle of the start's.
        for value in ("1|" + planted + "|0|" + library, "1234567"):
            with self.subTest(value):
                run = self.bed.start_launcher(kit, env={"VANTREL_LEARN_REGISTRATION": value})
                self.assertEqual(run.wait(), 1)
                self.assertEqual(self.bed.registration_calls(), [])
                self.assertIsNone(self.bed.reg_query("HKEY_LOCAL_MACHINE\\" + planted))
                self.assertEqual(self.bed.boxes(), [])
                self.assert_back(before)


# The 32-bit view: the class and the interface under Wow6432Node, the launcher's regsvr32 the 32-bit one.
RegistrationIn64BitPrefixTest = winebed.in_64_bit_prefix(
    RegistrationTest, "test_put_back_exactly_with_or_without_the_machines_own_registration",
    "test_a_killed_run_is_put_back_by_the_next_start_whatever_its_temporary_folder",
    "test_a_users_class_name_with_line_breaks_reaches_no_machine_key")


if __name__ == "__main__":
    unittest.main()
