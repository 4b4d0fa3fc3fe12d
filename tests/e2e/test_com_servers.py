"""The kit's COM servers under Wine, with the real registry: run-time files that register
themselves (an ActiveX control, a library with a type library) are registered for the run as
their copies in the system folder, as the IDE's installation had them, and put back exactly; a
run-time file that is no library is only copied, those whose registration fails or crashes are
copied and named in one Warning, and a crash loses no other file's registration. A table of machines: without them, with the machine's own copy and registration
of one, with another product's registration of the control's class, and killed during the run
then started again. In a 64-bit prefix too, where the type libraries' interfaces stand in both
views. The process that learns a registration runs elevated: a library it calls that loads a
helper by its bare name never gets one planted in the launcher's current folder or on the user's
PATH, and it ends with a launcher killed while a library hangs."""
import os
import re
import shutil
import unittest

import winebed
from winebed import CONTROL_CLSID, CONTROL_IID, CONTROL_LIBID, STRINGS_IID, STRINGS_LIBID

CLASSES = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\"
# Each key the two servers' registrations write, as the launcher's 32-bit view shows it; the
# interfaces in the 64-bit view too.
KEYS = [CLASSES + "CLSID\\" + CONTROL_CLSID, CLASSES + "TypeLib\\" + CONTROL_LIBID,
        CLASSES + "TypeLib\\" + STRINGS_LIBID, CLASSES + "Interface\\" + CONTROL_IID,
        CLASSES + "Interface\\" + STRINGS_IID]
INTERFACES = KEYS[3:]
# What the IDE looks up while it runs, through HKEY_CLASSES_ROOT as COM does.
CONTROL_SERVER = "HKCR\\CLSID\\" + CONTROL_CLSID + "\\InprocServer32|"
CONTROL_TYPELIB = "HKCR\\TypeLib\\" + CONTROL_LIBID + "\\1.0\\0\\win32|"
STRINGS_TYPELIB = "HKCR\\TypeLib\\" + STRINGS_LIBID + "\\1.0\\0\\win32|"
# One server crashes in its DllRegisterServer, one fails: the crash ends the process that learns,
# and the servers after it (stdvcl40.dll among them) are learned in another.
NOT_REGISTERED = re.compile(re.escape(
    "Vantrel could not register these run-time files for this run, as the IDE's installation would have: OC30.DLL "
    "(its DllRegisterServer ended the process that called it (exit code 0x") + "[0-9A-F]{8}" + re.escape(
    ")), VCF132.OCX (its DllRegisterServer failed with 0x80040201). The IDE may not find the controls and type "
    "libraries in them."))
# The machine's own installation of the strings library, registered from its own copy.
OWN_STRINGS = ("REGEDIT4\r\n\r\n"
               f"[{CLASSES}TypeLib\\{STRINGS_LIBID}\\1.0]\r\n@=\"the machine's own strings\"\r\n"
               f"[{CLASSES}TypeLib\\{STRINGS_LIBID}\\1.0\\0\\win32]\r\n@=\"C:\\\\windows\\\\system32\\\\stdvcl40.dll\"\r\n"
               f"[{CLASSES}TypeLib\\{STRINGS_LIBID}\\1.0\\FLAGS]\r\n@=\"0\"\r\n\r\n")
# Another product registered a control of the same class from a file of its own.
OTHER_PRODUCTS_CONTROL = ("REGEDIT4\r\n\r\n"
                          f"[{CLASSES}CLSID\\{CONTROL_CLSID}]\r\n@=\"Another product's control\"\r\n"
                          "\"AppID\"=\"{00000000-0000-0000-0000-0000000000AA}\"\r\n"
                          f"[{CLASSES}CLSID\\{CONTROL_CLSID}\\InprocServer32]\r\n"
                          "@=\"C:\\\\Program Files\\\\Other\\\\CFX32.OCX\"\r\n\"ThreadingModel\"=\"Both\"\r\n\r\n")


class ComServersTest(winebed.BedTestCase):
    regedit_stand_in = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # As on a user's machine without a debugger: a crashing program ends at once, no dialog.
        cls.bed.reg_add(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "0", type="REG_DWORD")

    def machine(self):
        """The snapshot, and every key of the servers' registrations in both views."""
        keys = {key: self.bed.reg_tree(key) for key in KEYS}
        if self.bed.kind == winebed.WIN64:
            keys.update({"64-bit " + key: self.bed.reg_tree(key, view=64) for key in INTERFACES})
        return self.bed.snapshot(), keys

    def assert_back(self, before):
        snapshot, keys = self.machine()
        self.assertEqual(keys, before[1])
        self.assert_machine_as_before(before[0], snapshot)

    def kit(self):
        kit = self.bed.launcher_folder("Kit")
        dlls = os.path.join(kit.path, "dlls_etc")
        for stand_in, name in (("control.ocx", "CFX32.OCX"), ("BORdbk70_crashes.dll", "OC30.DLL"),
                               ("strings.dll", "stdvcl40.dll"), ("BORdbk70_fails.dll", "VCF132.OCX")):
            shutil.copy(os.path.join(self.bed.stand_ins, stand_in), os.path.join(dlls, name))
        kit.write_checks(["value " + CONTROL_SERVER, "value " + CONTROL_TYPELIB, "value " + STRINGS_TYPELIB])
        return kit

    def run_to_the_ide(self, kit):
        run = self.bed.start_launcher(kit)
        box = self.bed.wait_box("Warning", run=run)
        self.assertRegex(box.text, NOT_REGISTERED)
        self.bed.click("Warning", 1)
        kit.wait_ide_started(kit.start_count() + 1, run=run)
        return run

    def test_registered_for_the_run_as_installed_and_put_back_exactly(self):
        system32 = "C:\\windows\\system32\\"
        cases = [
            ("a machine without them", None, True),
            ("the machine's own copy and registration of one", OWN_STRINGS, False),
            ("another product's registration of the control's class", OTHER_PRODUCTS_CONTROL, True),
        ]
        for what, own, strings_copied in cases:
            with self.subTest(what):
                self.bed.reset()
                if own:
                    self.bed.reg_import(own)
                if not strings_copied:
                    shutil.copy(os.path.join(self.bed.stand_ins, "strings.dll"),
                                os.path.join(self.bed.system32, "stdvcl40.dll"))
                before = self.machine()
                kit = self.kit()
                run = self.run_to_the_ide(kit)
                seen = {what: data for _, _, what, data in kit.ide_reports()[-1]["checks"]}
                self.assertEqual(seen[CONTROL_SERVER], system32 + "CFX32.OCX")
                self.assertEqual(seen[CONTROL_TYPELIB], system32 + "CFX32.OCX")
                self.assertEqual(seen[STRINGS_TYPELIB], system32 + "stdvcl40.dll")
                if self.bed.kind == winebed.WIN64:  # as RegisterTypeLib leaves them, in both views
                    for key in INTERFACES[:1] if not strings_copied else INTERFACES:
                        self.assertIsNotNone(self.bed.reg_tree(key, view=64), key)
                if not strings_copied:
                    self.assertEqual(self.bed.reg_tree(KEYS[2]), before[1][KEYS[2]])
                kit.release_ide()
                self.assertEqual(run.wait(), 0)
                self.assertEqual(self.bed.boxes(), [])
                self.assert_back(before)
                # Learned in a process of the launcher's own program, never registered by RegSvr32; the
                # machine's own copy not even learned from.
                calls = self.bed.registration_calls()
                self.assertIn("register " + system32 + "CFX32.OCX in Vantrel.exe", calls)
                self.assertFalse(any(c.startswith("register " + system32) and " in " not in c for c in calls), calls)
                self.assertEqual(any("stdvcl40.dll" in c for c in calls), strings_copied)

    def test_a_helper_planted_in_the_current_folder_or_on_path_never_loads(self):
        """A user sets the current folder of an elevated start, and PATH in HKEY_CURRENT_USER\\Environment."""
        planted = {folder: os.path.join(self.bed.drive_c, folder) for folder in ("Planted here", "Planted on PATH")}
        for path in planted.values():
            os.makedirs(path, exist_ok=True)
            shutil.copy(os.path.join(self.bed.stand_ins, "planted_helper.dll"), os.path.join(path, "vantrel_helper.dll"))
        self.bed.reg_add(r"HKCU\Environment", "PATH", self.bed.win_path(planted["Planted on PATH"]))
        try:
            before = self.machine()
            kit = self.bed.launcher_folder("Kit")
            shutil.copy(os.path.join(self.bed.stand_ins, "strings_helper.dll"),
                        os.path.join(kit.path, "dlls_etc", "stdvcl40.dll"))
            kit.write_checks(["value " + STRINGS_TYPELIB])
            run = self.bed.start_launcher(kit, cwd=self.bed.win_path(planted["Planted here"]))
            kit.wait_ide_started(run=run)
            # Registered for the run all the same, as learned.
            seen = {what: data for _, _, what, data in kit.ide_reports()[-1]["checks"]}
            self.assertEqual(seen[STRINGS_TYPELIB], "C:\\windows\\system32\\stdvcl40.dll")
            kit.release_ide()
            self.assertEqual(run.wait(), 0)
            self.assertEqual(self.bed.boxes(), [])
            calls = self.bed.registration_calls()
            # The library asked for its helper, and got none: not the planted ones.
            self.assertIn("helper missing in Vantrel.exe", calls)
            self.assertEqual([call for call in calls if call.startswith("planted ")], [])
            self.assert_back(before)
        finally:
            self.bed.wine(["reg", "delete", r"HKCU\Environment", "/v", "PATH", "/f"], check=True)

    def test_the_learner_ends_with_a_launcher_killed_while_a_library_hangs(self):
        kit = self.bed.launcher_folder("Kit")
        shutil.copy(os.path.join(self.bed.stand_ins, "BORdbk70_hangs.dll"), os.path.join(kit.path, "dlls_etc", "OC30.DLL"))
        run = self.bed.start_launcher(kit)
        hanging = "register C:\\windows\\system32\\OC30.DLL in Vantrel.exe"
        winebed._wait_for(lambda: hanging in self.bed.registration_calls() or not run.running(), 180,
                          what="the learner to call the library")
        processes = self.bed.windows_processes("Vantrel.exe")
        pids = {pid for pid, _ in processes}
        launcher = [pid for pid, parent in processes if parent not in pids]
        learner = [pid for pid, parent in processes if parent in pids]
        self.assertEqual((len(launcher), len(learner)), (1, 1), processes)
        self.bed.kill_windows_pid(launcher[0])
        run.wait(timeout=60)
        # Gone with the launcher, long before the launcher's own 30 seconds would have run out.
        winebed._wait_for(lambda: not self.bed.windows_pids("Vantrel.exe"), 20, 0.5, "the learner to end")

    def test_a_killed_run_is_put_back_by_the_next_start(self):
        self.bed.reg_import(OTHER_PRODUCTS_CONTROL)
        before = self.machine()
        kit = self.kit()
        run = self.run_to_the_ide(kit)
        self.assertEqual(run.kill(), 1)
        kit.release_ide()
        self.assertNotEqual(self.machine()[1], before[1])

        kit.hold_ide()
        again = self.run_to_the_ide(kit)
        kit.release_ide()
        self.assertEqual(again.wait(), 0)
        self.assertEqual(self.bed.boxes(), [])
        self.assert_back(before)


ComServersIn64BitPrefixTest = winebed.in_64_bit_prefix(
    ComServersTest, "test_registered_for_the_run_as_installed_and_put_back_exactly",
    "test_a_killed_run_is_put_back_by_the_next_start")


if __name__ == "__main__":
    unittest.main()
