"""The machine as a whole, with the real Vantrel.exe under Wine.

One launch cycle at a time on the whole machine: a launcher of another session holds the
instance lock in the global namespace, and a launcher started meanwhile says so and changes
nothing. An object under the lock's name that another program made plainly (as any program
without rights may) stops no launcher; a second launcher is still refused while the first
runs. (Two launchers of one session, the second started while the first's IDE runs:
test_faults, "a second launcher while the first holds the IDE".) Wine 8 has no private
namespaces, so there the launcher's lock is the global one.
"""
import unittest

import winebed

ALREADY_RUNNING = "Vantrel is already running. Wait until it has finished, then start it again."
LOCK = "Global\\Vantrel.LaunchCycle"
SESSION_LOCK = "Local\\Vantrel.LaunchCycle"


class InstanceLockTest(winebed.BedTestCase):
    regedit_stand_in = True

    def test_the_global_and_the_session_namespace_are_apart(self):
        # What the next test stands on: a lock taken in the session's namespace alone
        # would not see the other session's launcher.
        with self.bed.holding_lock(LOCK) as first:
            self.assertEqual(first, "created")
            with self.bed.holding_lock(LOCK) as again:
                self.assertEqual(again, "exists")
            with self.bed.holding_lock(SESSION_LOCK) as session:
                self.assertEqual(session, "created")
        with self.bed.holding_lock(LOCK) as after_release:
            self.assertEqual(after_release, "created")

    def test_a_launcher_of_another_session_runs_so_nothing_changes(self):
        self.bed.reg_import(winebed.PREFILLED_KEYS)
        kit = self.bed.launcher_folder("Kit")
        before = self.bed.snapshot()
        self.assertIsNotNone(before.hklm)
        self.assertIsNotNone(before.hkcu)
        with self.bed.holding_lock(LOCK, as_launcher=True):
            run = self.bed.start_launcher(kit)
            # A launcher that took no notice would go on to start the IDE.
            winebed._wait_for(lambda: self.bed.boxes() or kit.start_count() or not run.running(), 180,
                              0.3, "a box or the IDE")
            self.assertEqual(kit.start_count(), 0, "the launcher started its cycle")
            boxes = self.bed.boxes()
            self.assertEqual([(b.caption, b.text, b.buttons) for b in boxes],
                             [("Error", ALREADY_RUNNING, [(1, "OK")])])
            self.bed.click("Error", 1)
            self.assertEqual(run.wait(), 0)
        after = self.bed.snapshot()
        self.assert_machine_as_before(before, after)
        self.assertEqual(after.regedit_log, [])
        self.assertEqual(after.regsvr_log, [])
        self.assertEqual(kit.start_count(), 0)
        self.assertEqual(self.bed.boxes(), [])

    def test_another_programs_object_under_the_name_stops_no_launcher(self):
        """Under Wine every user is an administrator: an object made plainly, with no owner,
        stands for one that a program without rights made first."""
        self.bed.reg_import(winebed.PREFILLED_KEYS)
        kit = self.bed.launcher_folder("Kit")
        before = self.bed.snapshot()
        with self.bed.holding_lock(LOCK) as state:
            self.assertEqual(state, "created")
            first = self.bed.start_launcher(kit)
            kit.wait_ide_started(run=first)
            second = self.bed.start_launcher(kit)
            box = self.bed.wait_box("Error", run=second)
            self.assertEqual((box.text, box.buttons), (ALREADY_RUNNING, [(1, "OK")]))
            self.bed.click("Error", 1)
            self.assertEqual(second.wait(), 0)
            self.assertEqual(kit.start_count(), 1)
            kit.release_ide()
            self.assertEqual(first.wait(), 0)
        self.assertEqual(self.bed.boxes(), [])
        self.assert_machine_as_before(before, self.bed.snapshot())


if __name__ == "__main__":
    unittest.main()
