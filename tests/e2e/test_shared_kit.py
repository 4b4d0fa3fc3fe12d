"""A kit on a share that two machines use at once, and a kit whose drive goes while the IDE runs,
with the real Vantrel.exe, regedit.exe and registry under Wine. Two prefixes are two machines, each
with its own wineserver, sharing one kit folder as their drive M:; as on a real share, no sharing
mode of one machine holds on the other. Each machine is exactly back after every run."""
import contextlib
import os
import shutil
import tempfile
import unittest

import winebed
from winebed import HKCU_IDE_KEY

WAIT = 300
KEEP_INI = winebed.DEFAULT_INFO_INI + "keepsettings=1\r\n"
LIBRARY = HKCU_IDE_KEY + "\\Library"
END_LINE = b"; end of the kept settings\r\n"


class IdeOnMachine:
    """The stand-in IDE's files on the machine's own C:, so that two machines running one kit, or
    a kit whose drive is gone, keep their own: checks, report, start count and hold."""

    def __init__(self, bed):
        self.bed = bed
        self.linux = {name: os.path.join(bed.drive_c, "vantrel_ide_" + name) for name in
                      ("checks", "report", "started", "hold")}

    def env(self):
        return {"VANTREL_IDE_" + name.upper(): self.bed.win_path(path) for name, path in self.linux.items()}

    def prepare(self, checks):
        for path in self.linux.values():
            with contextlib.suppress(FileNotFoundError):
                os.remove(path)
        with open(self.linux["checks"], "w", encoding="cp1252", newline="") as f:
            f.write("".join(line + "\r\n" for line in checks))
        open(self.linux["hold"], "w").close()

    def started(self):
        return os.path.exists(self.linux["started"])

    def release(self):
        os.remove(self.linux["hold"])


def machine_state(bed):
    return bed.snapshot(), bed.registration()


class MachineBack:
    def assert_back(self, bed, before):
        now, registration = machine_state(bed)
        winebed.assert_keys_and_files_as_before(self, before[0], now)
        self.assertEqual(registration, before[1])


class TwoMachinesTest(unittest.TestCase, MachineBack):
    @classmethod
    def setUpClass(cls):
        cls.share = tempfile.mkdtemp(prefix="vantrel-e2e-share-")
        cls.beds = []
        for name in ("MachineOne", "MachineTwo"):
            bed = winebed.WineBed(name, regedit_stand_in=True)
            cls.beds.append(bed)
            bed.start()
            bed.map_drive("M", cls.share)

    @classmethod
    def tearDownClass(cls):
        for bed in cls.beds:
            bed.stop()
        shutil.rmtree(cls.share, ignore_errors=True)

    def test_two_machines_that_close_the_ide_together_keep_one_whole_settings_file(self):
        one, two = self.beds
        for bed in self.beds:
            bed.reset()
            bed.reg_import(winebed.PREFILLED_KEYS)
        kit_path = os.path.join(self.share, "Kit")
        one.launcher_folder("Kit", parent=self.share, info_ini=KEEP_INI, hold=False)
        kits = [winebed.LauncherFolder(bed, kit_path) for bed in self.beds]
        self.assertEqual(kits[1].win, "M:\\Kit")
        ides = [IdeOnMachine(bed) for bed in self.beds]
        before = [machine_state(bed) for bed in self.beds]
        settings = os.path.join(kit_path, "Settings")
        for round in (1, 2, 3):
            with self.subTest(round=round):
                # Each machine's IDE leaves settings of its own, several values of them, so a file
                # made of both would show.
                works = {}
                for index, (bed, ide, kit) in enumerate(zip(self.beds, ides, kits)):
                    works[index] = [f"setvalue {LIBRARY}|Machine=machine {index + 1}, round {round}"] + [
                        f"setvalue {LIBRARY}|Path {n}=machine {index + 1}, round {round}, path {n}" for n in range(40)]
                    ide.prepare(works[index])
                runs = [bed.start_launcher(kit, env=ide.env()) for bed, ide, kit in zip(self.beds, ides, kits)]
                winebed._wait_for(lambda: all(ide.started() for ide in ides) or
                                  any(not run.running() for run in runs), WAIT, what="both IDEs to start")
                self.assertTrue(all(ide.started() for ide in ides), "a launcher ended before its IDE started")
                for ide in ides:
                    ide.release()
                self.assertEqual([run.wait(timeout=WAIT) for run in runs], [0, 0])
                # Both saves went into place, one after the other: neither launcher says otherwise.
                self.assertEqual([bed.boxes() for bed in self.beds], [[], []])
                self.assertEqual(os.listdir(settings), ["registry_user.REG"])
                with open(os.path.join(settings, "registry_user.REG"), "rb") as f:
                    kept = f.read()
                self.assertTrue(kept.endswith(END_LINE), kept[-200:])
                self.assertEqual(kept.count(END_LINE), 1)
                whose = [index for index in works if f"\"Machine\"=\"machine {index + 1}, round {round}\"".encode() in kept]
                self.assertEqual(len(whose), 1, kept)
                for n in range(40):
                    self.assertIn(f"\"Path {n}\"=\"machine {whose[0] + 1}, round {round}, path {n}\"".encode(), kept)
                for bed, state in zip(self.beds, before):
                    self.assert_back(bed, state)


class PulledDriveTest(winebed.BedTestCase, MachineBack):
    regedit_stand_in = True

    def test_the_kits_drive_gone_while_the_ide_runs(self):
        drive = os.path.join(self.bed.drive_c, "Stick")
        for keep in (False, True):
            with self.subTest("kept settings" if keep else "no kept settings"):
                self.bed.reset()
                self.bed.reg_import(winebed.PREFILLED_KEYS)
                shutil.rmtree(drive, ignore_errors=True)
                self.bed.map_drive("M", drive)
                kit = self.bed.launcher_folder("Kit", parent=drive, info_ini=KEEP_INI if keep else winebed.DEFAULT_INFO_INI,
                                               hold=False)
                ide = IdeOnMachine(self.bed)
                ide.prepare([f"setvalue {LIBRARY}|Plain=left by the IDE"])
                before = machine_state(self.bed)
                run = self.bed.start_launcher(kit, env=ide.env())
                winebed._wait_for(lambda: ide.started() or not run.running(), WAIT, what="the IDE to start")
                self.assertTrue(ide.started())
                self.bed.unmap_drive("M")
                ide.release()
                if keep:
                    box = self.bed.wait_box("Warning", timeout=WAIT, run=run)
                    self.assertTrue(box.text.startswith("Could not keep the IDE's settings in \"M:\\Kit\\Settings\": "),
                                    box.text)
                    self.assertTrue(box.text.endswith(". The settings kept there before are unchanged."), box.text)
                    self.bed.click("Warning", 1)
                self.assertEqual(run.wait(timeout=WAIT), 0)
                self.assertEqual(self.bed.boxes(), [])
                self.assert_back(self.bed, before)


if __name__ == "__main__":
    unittest.main()
