"""The debugger library's registration under Wine, with the real regsvr32 and registry and a
stand-in library that registers itself as a COM server does: during the IDE run the class names
the kit's file; afterwards, and after a killed run once the launcher has started again, every key
of the registration is as it was, the machine's own registration included; a library whose
registration cannot be learned gets one Warning and the run goes on. In a 64-bit prefix too."""
import os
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

    def run_kit(self, own_registration):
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
        kit.write_checks(["value " + CLASS_SERVER, "value " + TYPELIB_FILE])
        run = self.bed.start_launcher(kit)
        kit.wait_ide_started(run=run)
        # The IDE finds the kit's debugger, through HKEY_CLASSES_ROOT as COM looks it up.
        library = kit.win + "\\dlls_etc\\" + winebed.DEBUGGER_LIBRARY
        self.assertEqual([(what, data) for _, _, what, data in kit.ide_reports()[-1]["checks"]],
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

    def test_a_killed_run_is_put_back_by_the_next_start(self):
        kit, run, before = self.run_kit(True)
        self.assertEqual(run.kill(), 1)
        kit.release_ide()
        killed = self.machine()
        self.assertNotEqual(killed[1], before[1])
        self.assertIn("vantrel_registration_bak.reg", killed[0].temp)

        kit.hold_ide()
        again = self.bed.start_launcher(kit)
        kit.wait_ide_started(count=2, run=again)
        kit.release_ide()
        self.assertEqual(again.wait(), 0)
        self.assertEqual(self.bed.boxes(), [])
        self.assert_back(before)

    def test_a_library_that_cannot_be_learned_from_is_registered_with_one_warning(self):
        cases = [
            ("no library", "it is no 32-bit library", lambda path: write_text(path, "no library\r\n")),
            ("its registration fails", "its DllRegisterServer failed with 0x80040201",
             lambda path: shutil.copy(os.path.join(self.bed.stand_ins, "BORdbk70_fails.dll"), path)),
        ]
        for what, why, library in cases:
            with self.subTest(what):
                self.bed.reset()
                self.bed.reg_import(OWN_REGISTRATION)
                before = self.machine()
                kit = self.bed.launcher_folder("Kit")
                library(os.path.join(kit.path, "dlls_etc", winebed.DEBUGGER_LIBRARY))
                run = self.bed.start_launcher(kit)
                box = self.bed.wait_box("Warning", run=run)
                self.assertEqual(box.text, CANNOT_LEARN.format(
                    library=kit.win + "\\dlls_etc\\" + winebed.DEBUGGER_LIBRARY, why=why))
                self.bed.click("Warning", 1)
                kit.wait_ide_started(run=run)
                self.assertEqual(self.bed.boxes(), [])
                kit.release_ide()
                self.assertEqual(run.wait(), 0)
                self.assertEqual(self.bed.boxes(), [])
                # Neither writes anything; RegSvr32 was given the library all the same.
                self.assert_back(before)


# The 32-bit view: the class and the interface under Wow6432Node, the launcher's regsvr32 the 32-bit one.
RegistrationIn64BitPrefixTest = winebed.in_64_bit_prefix(
    RegistrationTest, "test_put_back_exactly_with_or_without_the_machines_own_registration",
    "test_a_killed_run_is_put_back_by_the_next_start")


if __name__ == "__main__":
    unittest.main()
