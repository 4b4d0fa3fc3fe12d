"""A logoff or shutdown, a close and other programs' messages while the launcher waits,
with the real Vantrel.exe under Wine.

`wineboot --end-session` does what a logoff or shutdown does: WM_QUERYENDSESSION, then
WM_ENDSESSION to every top-level window, process by process, and the end of a process
whose windows have all answered. The stand-in IDE is reached only through its
message-only window, which wineboot does not list, so each test ends the IDE's session
itself at a fixed moment. Every test ends with the machine exactly as it was.
"""
import sys
import time
import unittest

import winebed

WAIT = 180  # seconds for anything the launcher does; Wine runs through qemu here
# wineboot's own dialog, once a program has kept it waiting for 5 s.
WINEBOOT_WAITING = "Waiting for Program"
NO_ROOTDIR = "No Rootdir is set, this will cause problems!"


def figure(text):
    print(f"\n  {text}", file=sys.stderr)


class SessionEndTest(winebed.BedTestCase):
    regedit_stand_in = True

    def setUp(self):
        super().setUp()
        self.bed.reg_import(winebed.PREFILLED_KEYS)
        self.before = self.bed.snapshot()
        self.session = None

    def tearDown(self):
        self.bed.release_regedit()
        if self.session is not None and self.session.poll() is None:
            self.bed.kill_windows_process("wineboot.exe")
            self.session.kill()
            self.session.wait()

    def assert_machine_as_before(self):
        winebed.assert_keys_and_files_as_before(self, self.before, self.bed.snapshot())

    def start_with_ide(self, **options):
        kit = self.bed.launcher_folder("Kit", **options)
        run = self.bed.start_launcher(kit)
        kit.wait_ide_started(run=run)
        staged = self.bed.snapshot()
        self.assertNotEqual(staged.hklm, self.before.hklm)
        self.assertIn("bordbk70.dll", staged.system32)
        return kit, run, staged

    def end_session_held_by(self, run):
        """Starts the session end and waits until wineboot waits for the launcher."""
        self.session = self.bed.end_session()
        started = time.monotonic()
        winebed._wait_for(lambda: self.bed.window_exists(WINEBOOT_WAITING) or self.session.poll() is not None,
                          WAIT, 0.5, "wineboot to wait for the launcher")
        self.assertIsNone(self.session.poll(), "the session ended without waiting for the launcher")
        self.assertTrue(run.running())
        figure(f"wineboot waiting after {time.monotonic() - started:.1f} s")

    def assert_session_ends(self, since, what):
        self.assertEqual(self.session.wait(timeout=WAIT), 0)
        figure(f"the session ended {time.monotonic() - since:.1f} s after {what}")

    def test_session_end_during_the_ide_run_waits_for_the_ide_and_the_cleanup(self):
        kit, run, staged = self.start_with_ide()
        self.end_session_held_by(run)
        # Nothing is put back while the IDE runs.
        mid = self.bed.snapshot()
        self.assertEqual((mid.hklm, mid.hkcu, mid.system32), (staged.hklm, staged.hkcu, staged.system32))
        ide_ended = time.monotonic()
        self.bed.end_ide_session()
        self.assert_session_ends(ide_ended, "the IDE's end")
        self.assertEqual(run.wait(WAIT), 0)
        self.assert_machine_as_before()
        self.assertEqual(kit.start_count(), 1)

    def test_session_end_during_a_restore_lets_the_cleanup_finish(self):
        kit, run, _ = self.start_with_ide()
        self.bed.hold_regedit()
        kit.release_ide()
        winebed._wait_for(lambda: any("registry_bak.REG" in call and " /s " in call for call in self.bed.regedit_log()),
                          WAIT, 0.3, "the restore to begin")
        self.end_session_held_by(run)
        released = time.monotonic()
        self.bed.release_regedit()
        self.assert_session_ends(released, "the editor went on")
        self.assertEqual(run.wait(WAIT), 0)
        self.assert_machine_as_before()

    def test_session_end_during_a_box_puts_back_what_was_staged(self):
        kit = self.bed.launcher_folder("Kit", info_ini=None)
        run = self.bed.start_launcher(kit)
        box = self.bed.wait_box("Error", WAIT, run=run)
        self.assertEqual(box.text, NO_ROOTDIR)
        self.assertIsNone(self.bed.reg_tree(winebed.HKLM_IDE_KEY))  # removed for the staging
        self.session = self.bed.end_session()
        self.assertEqual(self.session.wait(timeout=WAIT), 0)
        self.assertEqual(run.wait(WAIT), 0)
        self.assert_machine_as_before()
        self.assertEqual(kit.start_count(), 0)

    def test_other_programs_messages_are_answered_during_the_ide_run(self):
        kit, run, _ = self.start_with_ide()
        # Plain SendMessage: it could return only after the IDE, were the launcher not answering.
        took = self.bed.send_to_all(timeout=WAIT)
        self.assertTrue(run.running())
        self.assertEqual(kit.start_count(), 1)
        figure(f"SendMessage to Form3 took {took['form3']} ms, to all top-level windows {took['all']} ms")
        kit.release_ide()
        self.assertEqual(run.wait(WAIT), 0)
        self.assert_machine_as_before()

    def test_close_from_outside_during_the_ide_run_waits_for_the_ide(self):
        kit, run, staged = self.start_with_ide()
        self.bed.close_form_and_wait(timeout=WAIT)
        # The close was handled, and nothing was put back under the running IDE.
        self.assertTrue(run.running())
        self.assertEqual(self.bed.snapshot(), staged)
        kit.release_ide()
        self.assertEqual(run.wait(WAIT), 0)
        self.assert_machine_as_before()
        self.assertEqual(kit.start_count(), 1)


if __name__ == "__main__":
    unittest.main()
