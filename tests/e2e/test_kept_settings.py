"""The IDE's own settings travel with the launcher folder, with the real Vantrel.exe,
regedit.exe and registry under Wine: kept in the folder when the IDE has closed, back
at the next start wherever the folder is then, never half written; and a project given
to the launcher opens in the IDE. The machine is as it was after every run."""
import contextlib
import os
import shutil
import subprocess
import unittest

import winebed
from winebed import HKCU_IDE_KEY, HKLM_IDE_KEY

WAIT = 180
KEEP_INI = winebed.DEFAULT_INFO_INI + "keepsettings=1\r\n"
LIBRARY = HKCU_IDE_KEY + "\\Library"
GLOBALS = HKCU_IDE_KEY + "\\Globals"
# The default template, and a user value with a path under the IDE's former root.
TEMPLATE = winebed.DEFAULT_TEMPLATE + (
    "[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0\\Library]\r\n"
    "\"Search Path\"=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\Lib\"\r\n\r\n")
SAVED = os.path.join("Settings", "registry_user.REG")
RUN_KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run"


class KeptSettingsTest(winebed.BedTestCase):
    regedit_stand_in = True

    def setUp(self):
        super().setUp()
        self.bed.reg_import(winebed.PREFILLED_KEYS)
        self.before = self.bed.snapshot()
        self.assertIsNotNone(self.before.hkcu)

    def kit(self, name="Kit", keep=True):
        return self.bed.launcher_folder(name, info_ini=KEEP_INI if keep else winebed.DEFAULT_INFO_INI,
                                        registry_template=TEMPLATE)

    def run_ide(self, kit, checks, boxes=(), args=()):
        """One launcher run whose IDE does `checks`; each expected box is answered with
        OK on its way. Returns the IDE's checks as {kind what: (done, data)}."""
        kit.write_checks(checks)
        kit.hold_ide()
        starts = kit.start_count()
        run = self.bed.start_launcher(kit, args=args)
        for caption, text in boxes:
            box = self.bed.wait_box(timeout=WAIT, run=run)
            self.assertEqual((box.caption, box.text), (caption, text))
            self.bed.click(caption, 1)
            self.bed.wait_no_box(caption, timeout=WAIT)
        kit.wait_ide_started(starts + 1, timeout=WAIT, run=run)
        kit.release_ide()
        self.assertEqual(run.wait(timeout=WAIT), 0)
        self.assertEqual(self.bed.boxes(), [])
        report = kit.ide_reports()[-1]
        return report, {kind + " " + what: (done, data) for kind, done, what, data in report["checks"]}

    def assert_machine_back(self):
        self.assert_machine_as_before(self.before, self.bed.snapshot())

    def saved(self, kit):
        with open(os.path.join(kit.path, SAVED), "rb") as f:
            return f.read()

    def work_in_the_ide(self, kit):
        return [f"setvalue {LIBRARY}|Search Path={kit.win}\\Files\\Delphi7\\Lib;D:\\Components",
                f"setvalue {LIBRARY}|Plain=kept as it is",
                f"deletevalue {GLOBALS}|ForceEnvOptionsUpdate"]

    def what_the_ide_sees(self):
        return [f"value {LIBRARY}|Search Path", f"value {LIBRARY}|Plain", f"value {GLOBALS}|ForceEnvOptionsUpdate"]

    def test_settings_come_back_after_the_folder_moved_to_another_drive(self):
        kit = self.kit("Kit One")
        _, done = self.run_ide(kit, self.work_in_the_ide(kit))
        self.assertTrue(all(ok for ok, _ in done.values()), done)
        self.assert_machine_back()
        saved = self.saved(kit)
        self.assertIn(b'"Search Path"="%VANTREL_IDE_ROOT%\\\\Lib;D:\\\\Components"', saved)
        self.assertNotIn(kit.win.replace("\\", "\\\\").encode("cp1252").lower(), saved.lower())
        self.assertFalse(os.path.exists(os.path.join(kit.path, SAVED + ".new")))

        # The stick comes back as M: on another machine, in another folder.
        stick = os.path.join(self.bed._scratch, "stick")
        os.makedirs(stick)
        self.bed.map_drive("M", stick)
        self.addCleanup(self.bed.unmap_drive, "M")
        shutil.move(kit.path, os.path.join(stick, "Kit Two"))
        moved = winebed.LauncherFolder(self.bed, os.path.join(stick, "Kit Two"))
        self.assertEqual(moved.win, "M:\\Kit Two")
        report, seen = self.run_ide(moved, self.what_the_ide_sees(), args=["My Project.dpr", "-ns"])
        self.assertEqual(seen[f"value {LIBRARY}|Search Path"], (True, "M:\\Kit Two\\Files\\Delphi7\\Lib;D:\\Components"))
        self.assertEqual(seen[f"value {LIBRARY}|Plain"], (True, "kept as it is"))
        self.assertFalse(seen[f"value {GLOBALS}|ForceEnvOptionsUpdate"][0], "deleted in the IDE, it stays deleted")
        # A project given to the launcher reaches the IDE as it was given.
        self.assertTrue(report["command_line"].endswith(' "My Project.dpr" -ns'), report["command_line"])
        self.assertEqual(report["command_line"], f'"{moved.ide_win}" "My Project.dpr" -ns')
        self.assert_machine_back()

    def test_without_the_setting_nothing_is_kept_or_brought_back(self):
        kit = self.kit(keep=False)
        os.makedirs(os.path.join(kit.path, "Settings"))
        planted = ("REGEDIT4\r\n\r\n[" + LIBRARY + "]\r\n\"Plain\"=\"from the settings\"\r\n").encode("cp1252")
        with open(os.path.join(kit.path, SAVED), "wb") as f:
            f.write(planted)
        report, seen = self.run_ide(kit, self.what_the_ide_sees() + [f"setvalue {LIBRARY}|Plain=changed"])
        self.assertEqual(seen[f"value {LIBRARY}|Search Path"], (True, kit.win + "\\Files\\Delphi7\\Lib"))
        self.assertFalse(seen[f"value {LIBRARY}|Plain"][0])
        self.assertEqual(self.saved(kit), planted)
        self.assertEqual(sorted(os.listdir(os.path.join(kit.path, "Settings"))), ["registry_user.REG"])
        self.assertEqual(report["command_line"], f'"{kit.ide_win}"')
        self.assertNotIn("registry_user_export", "".join(self.bed.regedit_log()))
        self.assert_machine_back()

    def test_a_settings_folder_that_cannot_be_written_keeps_the_old_settings(self):
        kit = self.kit()
        self.run_ide(kit, [f"setvalue {LIBRARY}|Plain=first"])
        old = self.saved(kit)
        settings = os.path.join(kit.path, "Settings")
        self.make_read_only(settings)
        folder = kit.win + "\\Settings"
        text = f'Could not keep the IDE\'s settings in "{folder}": '
        kit.write_checks([f"value {LIBRARY}|Plain", f"setvalue {LIBRARY}|Plain=second"])
        kit.hold_ide()
        run = self.bed.start_launcher(kit)
        kit.wait_ide_started(2, timeout=WAIT, run=run)
        kit.release_ide()
        box = self.bed.wait_box("Warning", timeout=WAIT, run=run)
        self.assertTrue(box.text.startswith(text), box.text)
        self.assertTrue(box.text.endswith(". The settings kept there before are unchanged."), box.text)
        self.assertGreater(len(box.text), len(text) + len(". The settings kept there before are unchanged."))
        self.bed.click("Warning", 1)
        self.assertEqual(run.wait(timeout=WAIT), 0)
        self.assertEqual(kit.ide_reports()[-1]["checks"][0][3], "first")
        self.assertEqual(self.saved(kit), old)
        self.assertEqual(sorted(os.listdir(settings)), ["registry_user.REG"])
        self.assert_machine_back()

    def test_a_settings_file_naming_another_key_is_set_aside(self):
        kit = self.kit()
        os.makedirs(os.path.join(kit.path, "Settings"))
        planted = ("REGEDIT4\r\n\r\n[" + LIBRARY + "]\r\n\"Plain\"=\"x\"\r\n"
                   "[" + RUN_KEY + "]\r\n\"Planted\"=\"C:\\\\planted.exe\"\r\n").encode("cp1252")
        with open(os.path.join(kit.path, SAVED), "wb") as f:
            f.write(planted)
        path = kit.win + "\\Settings\\registry_user.REG"
        rejected = (f'The registry file "{path}" was not imported because it names keys outside {HKCU_IDE_KEY} '
                    f'or is no REGEDIT4 file. It has been renamed to "{path}.rejected".')
        _, seen = self.run_ide(kit, self.what_the_ide_sees(), boxes=[("Error", rejected)])
        self.assertEqual(seen[f"value {LIBRARY}|Search Path"], (True, kit.win + "\\Files\\Delphi7\\Lib"))
        self.assertFalse(seen[f"value {LIBRARY}|Plain"][0])
        self.assertFalse(any("Planted" in values for values in (self.bed.reg_tree(RUN_KEY) or {}).values()))
        with open(os.path.join(kit.path, SAVED + ".rejected"), "rb") as f:
            self.assertEqual(f.read(), planted)
        self.assertIn(b'"Search Path"="%VANTREL_IDE_ROOT%\\\\Lib"', self.saved(kit))  # this run's, in its place
        self.assert_machine_back()

    def killed_during_the_ide_run(self, kit, work):
        """A run whose IDE does `work` (a user value) and whose launcher is then killed."""
        kit.write_checks([f"setvalue {LIBRARY}|Plain={work}"])
        kit.hold_ide()
        run = self.bed.start_launcher(kit)
        kit.wait_ide_started(timeout=WAIT, run=run)
        self.assertEqual(run.kill(), 1)
        kit.release_ide()
        winebed._wait_for(lambda: not self.bed.windows_pids("delphi32.exe"), WAIT, what="the IDE to end")

    def test_the_work_of_a_killed_run_is_kept_at_the_next_start(self):
        kit = self.kit()
        self.killed_during_the_ide_run(kit, "work of the killed run")
        self.assertFalse(os.path.exists(os.path.join(kit.path, SAVED)))

        _, seen = self.run_ide(kit, [f"value {LIBRARY}|Plain"])
        self.assertEqual(seen[f"value {LIBRARY}|Plain"], (True, "work of the killed run"))
        self.assert_machine_back()

    def test_a_killed_runs_settings_never_go_into_another_kit(self):
        first = self.kit()
        self.killed_during_the_ide_run(first, "the first kit's session")

        # Started next from another kit that keeps settings too.
        second = self.kit("Other Kit")
        _, seen = self.run_ide(second, [f"value {LIBRARY}|Plain"])
        self.assertFalse(seen[f"value {LIBRARY}|Plain"][0])
        self.assertNotIn(b"the first kit's session", self.saved(second))
        self.assertFalse(os.path.exists(os.path.join(first.path, SAVED)))
        self.assert_machine_back()

    def make_read_only(self, folder):
        """Root writes through a folder's mode bits, Wine included: for root the folder
        is made immutable."""
        if os.geteuid() == 0:
            subprocess.run(["chattr", "+i", folder], check=True)
            self.addCleanup(subprocess.run, ["chattr", "-i", folder], check=True)
        else:
            os.chmod(folder, 0o555)
            self.addCleanup(os.chmod, folder, 0o755)


if __name__ == "__main__":
    unittest.main()
