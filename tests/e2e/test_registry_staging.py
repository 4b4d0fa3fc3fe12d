"""Registry staging under Wine: the machine key and the user key come back exactly,
whatever happens to the run in between. A leftover backup is put back in a 64-bit
prefix too."""
import unittest

import winebed
from winebed import HKCU_IDE_KEY, HKLM_IDE_KEY


def values(tree, key):
    """The values of one key of a reg_tree, found without regard to case."""
    for name, found in (tree or {}).items():
        if name.lower() == key.lower():
            return found
    return None


class RegistryStagingTest(winebed.BedTestCase):
    regedit_stand_in = True

    def prefill(self):
        self.bed.reg_import(winebed.PREFILLED_KEYS)
        before = self.bed.snapshot()
        self.assertIsNotNone(before.hklm)
        self.assertIsNotNone(before.hkcu)
        return before

    def assert_keys_and_temp_as(self, before):
        self.assert_machine_as_before(before, self.bed.snapshot())

    def test_keys_are_staged_during_the_run_and_come_back_exactly(self):
        before = self.prefill()
        kit = self.bed.launcher_folder("Kit für Delphi")
        run = self.bed.start_launcher(kit)
        kit.wait_ide_started(run=run)

        during = self.bed.snapshot()
        staged = values(during.hklm, HKLM_IDE_KEY)
        relocated = kit.win + "\\Files\\Delphi7\\"
        self.assertEqual(staged["RootDir"][1], relocated)
        self.assertEqual(staged["App"][1], relocated + "Bin\\delphi32.exe")
        self.assertEqual(values(during.hklm, HKLM_IDE_KEY + "\\Library")["Package DPL Output"][1],
                         kit.win + "\\Files\\Delphi7\\Projects\\Bpl")
        self.assertIsNone(values(during.hklm, HKLM_IDE_KEY + "\\Known Packages"))
        # The user's own settings stay in place during the run.
        options = HKCU_IDE_KEY + "\\Editor\\Options"
        self.assertEqual(values(during.hkcu, options), values(before.hkcu, options))
        # The IDE writes settings of its own; they must not outlive the run.
        self.bed.reg_add(HKCU_IDE_KEY + "\\Editor\\Options", "Editor Font", "Consolas")
        self.bed.reg_add(HKLM_IDE_KEY + "\\Written By IDE", "x", "1")

        kit.release_ide()
        self.assertEqual(run.wait(), 0)
        self.assert_keys_and_temp_as(before)
        self.assertEqual(self.bed.boxes(), [])

    def test_missing_info_ini_is_reported_and_the_run_goes_on(self):
        before = self.prefill()
        kit = self.bed.launcher_folder("Kit", info_ini=None)
        run = self.bed.start_launcher(kit)
        box = self.bed.wait_box("Error", run=run)
        self.assertEqual(box.text, "No Rootdir is set, this will cause problems!")
        self.bed.click("Error", 1)
        kit.wait_ide_started(run=run)
        kit.release_ide()
        self.assertEqual(run.wait(), 0)
        self.assert_keys_and_temp_as(before)

    def test_close_before_the_trigger_imports_what_a_killed_run_left_and_keeps_it(self):
        before = self.prefill()
        kit = self.bed.launcher_folder("Kit")
        run = self.bed.start_launcher(kit)
        kit.wait_ide_started(run=run)
        self.assertEqual(run.kill(), 1)
        kit.release_ide()
        killed = self.bed.snapshot()
        self.assertNotEqual(killed.hklm, before.hklm)

        # Closed before its trigger: the machine key's backup is imported from the killed run's
        # own folder; folder and record stay for the next start, which finishes the work.
        kit.hold_ide()
        watcher = self.bed.close_form_at_once()
        closed = self.bed.start_launcher(kit)
        self.assertEqual(watcher.wait(timeout=120), 0)
        self.assertEqual(closed.wait(), 0)
        after = self.bed.snapshot()
        # Imported over what stands there, as a close-time restore does: no key is removed first.
        restored = values(after.hklm, HKLM_IDE_KEY)
        self.assertEqual({n: v for n, v in restored.items() if n in values(before.hklm, HKLM_IDE_KEY)},
                         values(before.hklm, HKLM_IDE_KEY))
        self.assertEqual(after.working, killed.working)
        self.assertIsNotNone(after.records)
        self.assertEqual(kit.start_count(), 1)
        self.assert_other_view_untouched(before, after)

        again = self.bed.start_launcher(kit)
        kit.wait_ide_started(count=2, run=again)
        kit.release_ide()
        self.assertEqual(again.wait(), 0)
        self.assertEqual(self.bed.boxes(), [])
        self.assert_machine_as_before(before, self.bed.snapshot())


class WinesOwnRegeditTest(winebed.BedTestCase):
    # Wine's regedit starts but cannot write a /a backup.
    regedit_stand_in = False

    def test_existing_machine_key_is_left_untouched(self):
        self.bed.reg_import(winebed.PREFILLED_KEYS)
        before = self.bed.snapshot()
        kit = self.bed.launcher_folder("Kit")
        run = self.bed.start_launcher(kit)
        box = self.bed.wait_box("Error", run=run)
        self.assertIn("could not be backed up, so nothing was changed", box.text)
        self.assertIn(HKLM_IDE_KEY, box.text)
        self.bed.click("Error", 1)
        self.assertEqual(run.wait(), 0)
        self.assert_machine_as_before(before, self.bed.snapshot())
        self.assertEqual(kit.start_count(), 0)


RegistryStagingIn64BitPrefixTest = winebed.in_64_bit_prefix(
    RegistryStagingTest, "test_close_before_the_trigger_imports_what_a_killed_run_left_and_keeps_it")


if __name__ == "__main__":
    unittest.main()
