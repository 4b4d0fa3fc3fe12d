"""The launcher window and the IDE run, watched from outside as a user would see them."""
import os
import shutil
import time
import unittest

import winebed
from winebed import HKLM_IDE_KEY

CONFIRM_TEXT = "You are not logged in as an administrator and that may cause problems.\r\nContinue?"


class LauncherWindowTest(winebed.BedTestCase):
    # Wine's own editor has no /a; the stand-in lets registry staging go through.
    regedit_stand_in = True

    def tearDown(self):
        self.bed.set_windows_version(None)

    def prefill_machine_key(self):
        # With a backup written, cleanup always runs a restore: a point at which
        # the launcher waits for the editor after the IDE run.
        self.bed.reg_add(HKLM_IDE_KEY, "RootDir", r"C:\Former\Delphi7")

    def wait_restore_call(self):
        winebed._wait_for(lambda: any("registry_bak.REG" in c and "/s" in c for c in self.bed.regedit_log()),
                          180, 0.3, "the restore call")

    def assert_shown_again(self):
        state = self.bed.window_state()
        form, app = state["form3"], state["application"]
        self.assertTrue(form.visible)
        self.assertEqual((form.left, form.top), (0, -1000))
        self.assertTrue(form.topmost)
        self.assertTrue(app.visible)
        self.assertTrue(app.toolwindow, "the application window must keep WS_EX_TOOLWINDOW when shown")

    def test_ide_runs_once_from_folder_with_blanks_while_launcher_hides(self):
        self.prefill_machine_key()
        kit = self.bed.launcher_folder("Delphi Kit für Tests")
        # Wine quotes an unquoted path with blanks before the child sees it, so the
        # quoting shows only in what gets started: an unquoted command line would
        # start this decoy, the first match of the system's search.
        decoy_dir = os.path.dirname(kit.path)
        shutil.copy(os.path.join(self.bed.stand_ins, "delphi32.exe"), os.path.join(decoy_dir, "Delphi.exe"))
        for name in ("Delphi.exe", "started", "ide_report.txt"):
            self.addCleanup(lambda p=os.path.join(decoy_dir, name): os.path.exists(p) and os.remove(p))
        run = self.bed.start_launcher(kit)
        kit.wait_ide_started(run=run)

        report = kit.ide_reports()[0]
        self.assertEqual(report["command_line"], '"' + kit.ide_win + '"')
        form, app = report["form3"], report["application"]
        self.assertFalse(form["visible"])
        self.assertEqual(form["rect"][:2], [0, -1000])
        self.assertTrue(form["topmost"])
        self.assertFalse(app["visible"])
        self.assertTrue(app["toolwindow"])

        self.bed.hold_regedit()
        kit.release_ide()
        self.wait_restore_call()
        self.assert_shown_again()
        self.bed.release_regedit()

        self.assertEqual(run.wait(), 0)
        self.assertEqual(kit.start_count(), 1)
        self.assertFalse(os.path.exists(os.path.join(decoy_dir, "started")), "the decoy was started")

    def test_ide_that_cannot_run_gives_error_then_cycle_ends(self):
        cases = [("missing", "Delphi32.exe does not exist!"),
                 ("text", "Could not start Delphi32.exe!")]
        for ide, message in cases:
            with self.subTest(ide=ide):
                self.bed.reset()
                self.prefill_machine_key()
                kit = self.bed.launcher_folder("Kit " + ide, ide=ide)
                run = self.bed.start_launcher(kit)
                box = self.bed.wait_box("Error", run=run)
                self.assertEqual(box.text, message)
                self.assertEqual(box.buttons, [(1, "OK")])
                self.assertFalse(self.bed.window_state()["form3"].visible)

                self.bed.hold_regedit()
                self.bed.click("Error", 1)
                self.wait_restore_call()
                self.assert_shown_again()
                self.bed.release_regedit()

                self.assertEqual(run.wait(), 0)
                self.assertEqual(kit.start_count(), 0)

    def test_window_before_the_cycle_and_one_trigger_while_a_box_is_open(self):
        self.bed.set_windows_version("win98")  # the question, before stay on top
        kit = self.bed.launcher_folder("Kit")
        run = self.bed.start_launcher(kit)
        box = self.bed.wait_box("Confirm", run=run)

        state = self.bed.window_state()
        form, app = state["form3"], state["application"]
        self.assertEqual((form.left, form.top), (0, -1000))
        self.assertEqual((form.client_width, form.client_height), (220, 93))
        self.assertFalse(form.topmost)
        self.assertFalse(app.visible)
        self.assertTrue(app.toolwindow)

        self.assertEqual(box.text, CONFIRM_TEXT)
        self.assertEqual(box.buttons, [(6, "&Yes"), (7, "&No")])
        # The box shows before it takes the focus: read the focus once it has been given.
        focused = winebed._wait_for(lambda: [b.focus_id for b in self.bed.boxes()
                                             if b.caption == "Confirm" and b.focus_id != -1], 60,
                                    what="the box to take the focus")
        self.assertEqual(focused, [6])

        time.sleep(2.5)  # well past the timer's interval
        self.assertEqual(len(self.bed.boxes()), 1)

        self.bed.click("Confirm", 6)
        kit.wait_ide_started(run=run)
        kit.release_ide()
        self.assertEqual(run.wait(), 0)
        self.assertEqual(kit.start_count(), 1)

    def test_confirmation_answered_from_the_keyboard_and_the_frame(self):
        cases = [("enter", True), ("escape", False), ("close", True)]
        for answer, goes_on in cases:
            with self.subTest(answer=answer):
                self.bed.reset()
                self.bed.set_windows_version("win98")
                kit = self.bed.launcher_folder("Kit " + answer)
                before = self.bed.snapshot()
                run = self.bed.start_launcher(kit)
                self.bed.wait_box("Confirm", run=run)
                if answer == "close":
                    self.bed.close_box("Confirm")
                else:
                    self.bed.key("Confirm", answer)

                if goes_on:
                    kit.wait_ide_started(run=run)
                    kit.release_ide()
                self.assertEqual(run.wait(), 0)
                self.assertEqual(kit.start_count(), 1 if goes_on else 0)
                if not goes_on:
                    after = self.bed.snapshot()
                    self.assertEqual(after.hklm, before.hklm)
                    self.assertEqual(after.hkcu, before.hkcu)
                    self.assertEqual(before.system32_changes(after), ([], [], []))
                    self.assertEqual(before.temp_changes(after), ([], [], []))
                    self.assertEqual(after.regedit_log, [])
                    self.assertEqual(after.regsvr_log, [])


if __name__ == "__main__":
    unittest.main()
