"""System file staging under Wine, and the whole cycle as a user runs it: files the
machine lacked are there for the IDE and gone afterwards, files it had are never touched.
The typical run and the kill-and-rerun run in a 64-bit prefix too."""
import os
import shutil
import subprocess
import unittest

import winebed
from winebed import DEBUGGER_LIBRARY, HKCU_IDE_KEY, HKLM_IDE_KEY, SYSTEM_FILES

MACHINE_AND_USER_KEYS = (
    "REGEDIT4\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
    "\"RootDir\"=\"D:\\\\Former Delphi7\\\\\"\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0\\Known Packages]\r\n"
    "\"D:\\\\Former Delphi7\\\\Bin\\\\dclstd70.bpl\"=\"Standard Components\"\r\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0\\Globals]\r\n"
    "\"ForceEnvOptionsUpdate\"=\"1\"\r\n\r\n")
# Files the machine already has: the launcher must leave their bytes and times alone.
PRESENT_BEFORE = {"rtl70.bpl": b"the machine's own rtl70\r\n", "VSPELL32.OCX": b"the machine's own speller\r\n"}
ALL_TARGETS = [DEBUGGER_LIBRARY] + SYSTEM_FILES


class SystemFilesTest(winebed.BedTestCase):
    regedit_stand_in = True

    def put_present_before(self):
        for name, data in PRESENT_BEFORE.items():
            path = os.path.join(self.bed.system32, name)
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, (1_000_000_000, 1_000_000_000))

    def test_typical_run_stages_everything_and_puts_the_machine_back(self):
        self.bed.reg_import(MACHINE_AND_USER_KEYS)
        self.put_present_before()
        before = self.bed.snapshot()
        kit = self.bed.launcher_folder("Delphi Kit")
        kit.ask_ide_about_staging()
        run = self.bed.start_launcher(kit)
        kit.wait_ide_started(run=run)

        self.assert_ide_saw_staging(kit)
        during = self.bed.snapshot()
        self.assert_other_view_untouched(before, during)
        added, removed, changed = before.system32_changes(during)
        self.assertEqual(added, sorted(n.lower() for n in ALL_TARGETS if n not in PRESENT_BEFORE))
        self.assertEqual((removed, changed), ([], []))
        for name in ALL_TARGETS:
            if name not in PRESENT_BEFORE:
                with open(os.path.join(kit.path, "dlls_etc", name), "rb") as f:
                    self.assertEqual(during.system32[name.lower()].sha1, winebed.hashlib.sha1(f.read()).hexdigest())
        self.assertEqual(during.regsvr_log, ["register " + kit.win + "\\dlls_etc\\" + DEBUGGER_LIBRARY])
        staged = {k.lower(): v for k, v in during.hklm.items()}[HKLM_IDE_KEY.lower()]
        self.assertEqual(staged["RootDir"][1], kit.win + "\\Files\\Delphi7\\")
        # The launcher waits in the open; no box asks anything of the user.
        self.assertEqual(self.bed.boxes(), [])

        kit.release_ide()
        # Each box of the launcher waits for an answer and none is given here: the run can
        # only end if no box appeared.
        self.assertEqual(run.wait(), 0)
        after = self.bed.snapshot()
        self.assert_machine_as_before(before, after)
        self.assertEqual(len(after.regsvr_log), 1)  # registered once; it stays registered

    def test_ispebuild_touches_no_file_but_still_registers(self):
        before = self.bed.snapshot()
        kit = self.bed.launcher_folder("Kit", info_ini="[General]\r\nrootdir=xx\\Delphi7\r\nispebuild=$FFFFFFFF\r\n")
        run = self.bed.start_launcher(kit)
        kit.wait_ide_started(run=run)
        self.assertEqual(before.system32_changes(self.bed.snapshot()), ([], [], []))
        kit.release_ide()
        self.assertEqual(run.wait(), 0)
        self.assertEqual(self.bed.regsvr_log(), ["register " + kit.win + "\\dlls_etc\\" + DEBUGGER_LIBRARY])

    def test_windir_pointing_elsewhere_moves_nothing(self):
        """The system folder is the one Windows reports; the user sets the variable."""
        before = self.bed.snapshot()
        kit = self.bed.launcher_folder("Kit")
        kit.ask_ide_about_staging()
        run = self.bed.start_launcher(kit, env={"windir": "C:\\no such windows"})
        kit.wait_ide_started(run=run)
        self.assert_ide_saw_staging(kit)
        self.assertEqual(self.bed.boxes(), [])
        kit.release_ide()
        self.assertEqual(run.wait(), 0)
        self.assertEqual(self.bed.regsvr_log(), ["register " + kit.win + "\\dlls_etc\\" + DEBUGGER_LIBRARY])
        self.assertFalse(os.path.exists(os.path.join(self.bed.drive_c, "no such windows")))
        self.assert_machine_as_before(before, self.bed.snapshot())

    def test_read_only_source_leaves_nothing_behind(self):
        before = self.bed.snapshot()
        kit = self.bed.launcher_folder("Kit")
        for name in (DEBUGGER_LIBRARY, "AMERICAN.VTD"):
            os.chmod(os.path.join(kit.path, "dlls_etc", name), 0o444)
        run = self.bed.start_launcher(kit)
        kit.wait_ide_started(run=run)
        # Streamed into place, the copy does not take the source's attribute.
        self.assertFalse(self.bed.snapshot().system32["american.vtd"].readonly)
        kit.release_ide()
        self.assertEqual(run.wait(), 0)
        self.assert_machine_as_before(before, self.bed.snapshot())

    def test_killed_launcher_leaves_nothing_after_the_next_run(self):
        self.bed.reg_import(MACHINE_AND_USER_KEYS)
        self.put_present_before()
        before = self.bed.snapshot()
        kit = self.bed.launcher_folder("Kit")
        kit.ask_ide_about_staging()
        os.chmod(os.path.join(kit.path, "dlls_etc", "OC30.DLL"), 0o444)
        run = self.bed.start_launcher(kit)
        kit.wait_ide_started(run=run)
        self.assert_ide_saw_staging(kit)
        self.assertEqual(run.kill(), 1)
        kit.release_ide()
        killed = self.bed.snapshot()
        self.assertNotEqual(before.system32_changes(killed), ([], [], []))
        self.assertEqual(len(killed.working), 1)
        # Each copy is recorded by its bytes with the run, where any next start finds it.
        self.assertEqual([key.rsplit("\\", 1)[1].lower() for key, values in killed.records.items() if "Copies" in values],
                         list(killed.working))
        self.assertEqual(killed.temp, before.temp)
        self.assert_other_view_untouched(before, killed)

        kit.hold_ide()
        again = self.bed.start_launcher(kit)
        kit.wait_ide_started(count=2, run=again)
        # Staged afresh for this run, after the leftovers of the killed one were put back.
        self.assert_ide_saw_staging(kit)
        self.assertTrue("bordbk70.dll" in self.bed.snapshot().system32, "the debugger library is staged again")
        kit.release_ide()
        self.assertEqual(again.wait(), 0)
        self.assert_machine_as_before(before, self.bed.snapshot())


class SystemFilesIn64BitPrefixTest(winebed.in_64_bit_prefix(
        SystemFilesTest, "test_typical_run_stages_everything_and_puts_the_machine_back",
        "test_killed_launcher_leaves_nothing_after_the_next_run")):

    def test_bed_finds_and_ends_a_program_that_wine_runs_without_qemu(self):
        # A 64-bit program runs on this kernel directly, as every Wine program does on a
        # machine whose kernel runs 32-bit programs itself: its Linux argv[0] is the
        # Windows path. The bed must find it all the same (the launcher, through qemu,
        # has the other layout).
        wine64 = shutil.which("wine64") or "/usr/lib/wine/wine64"
        program = "C:\\windows\\system32\\cmd.exe"
        cmd = subprocess.Popen([wine64, program, "/c", "pause"], env=self.bed.env(), stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=self.bed.drive_c)
        try:
            def argv():
                with open(f"/proc/{cmd.pid}/cmdline", "rb") as f:
                    return f.read().split(b"\0")[0].decode()
            winebed._wait_for(lambda: argv() == program, 120, what="cmd.exe to run natively")
            self.assertEqual(len(self.bed.windows_pids("CMD.EXE")), 1)
            self.assertEqual(self.bed.kill_windows_process("cmd.exe"), 1)
            cmd.wait(timeout=60)  # ended though its input is still open
            self.assertEqual(self.bed.windows_pids("cmd.exe"), [])
        finally:
            if cmd.poll() is None:
                cmd.kill()
                cmd.wait()
            cmd.stdin.close()


if __name__ == "__main__":
    unittest.main()
