"""Runs the real Vantrel.exe under Wine in the situations that bring up its message
boxes, takes a picture of each box and puts them together into one PNG.

    python3 tools/screenshot_boxes.py --bin BUILD/bin --fonts FONT_DIR --out docs/message-boxes.png

tools/screenshot_boxes.sh sets the machine up, builds and calls this; run that.
Uses the end-to-end test bed (tests/e2e/winebed.py) for the Wine prefix and display.
"""
import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import winebed  # noqa: E402

CONFIRM = "You are not logged in as an administrator and that may cause problems.\r\nContinue?"
COPY_ERRORS = (" erorrs during copying important system32-Files. "
               "(Maybe you are not logged in as an administrator?)")
# Fonts a Windows machine has and Debian's Wine keeps in a package of its own: the
# message font, and the glyphs of the caption's close button.
FONTS = ("tahoma.ttf", "tahomabd.ttf", "marlett.ttf")


class Shooter:
    def __init__(self, bed, folder):
        self.bed = bed
        self.folder = folder
        self.shots = []

    def shoot(self, run, caption, text, name):
        """Waits for the box, checks its text, and saves a picture of its window."""
        box = self.bed.wait_box(caption, run=run)
        if box.text != text:
            raise winebed.BedError(f"{name}: the {caption} box says {box.text!r}, expected {text!r}")
        time.sleep(1.5)  # painted by then, even through qemu
        env = self.bed.env()
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{caption}$"], env=env,
                               capture_output=True, text=True, timeout=60).stdout.split()
        if len(found) != 1:
            raise winebed.BedError(f"{name}: {len(found)} X windows named {caption}")
        path = os.path.join(self.folder, f"{len(self.shots):02d}-{name}.png")
        subprocess.run(["import", "-display", f":{self.bed.display}", "-window", found[0], path],
                       env=env, check=True, timeout=60)
        self.shots.append(path)
        print(f"  {name}: {caption}: {box.text!r}", flush=True)

    def finish(self, run, timeout=300):
        """Answers every box with its default button (No for the question) until the run ends."""
        deadline = time.monotonic() + timeout
        while run.running():
            if time.monotonic() > deadline:
                run.kill()
                raise winebed.BedError("the launcher did not end")
            for box in self.bed.boxes():
                if box.caption in ("Warning", "Error", "Confirm"):
                    with contextlib.suppress(winebed.BedError):
                        self.bed.click(box.caption, 7 if box.caption == "Confirm" else 1)
            time.sleep(0.5)
        run.wait()


@contextlib.contextmanager
def moved_away(bed, paths):
    """Takes system programs out of the prefix for one situation."""
    kept = []
    try:
        for path in paths:
            spare = path + ".away"
            os.rename(path, spare)
            kept.append((spare, path))
        yield
    finally:
        for spare, path in kept:
            os.rename(spare, path)


def situations(bed, shooter):
    windows = os.path.join(bed.drive_c, "windows")

    bed.set_windows_version("win98")  # the non-NT path of the administrator check
    kit = bed.launcher_folder("Delphi7 Kit")
    run = bed.start_launcher(kit)
    shooter.shoot(run, "Confirm", CONFIRM, "administrator-question")
    shooter.finish(run)
    bed.set_windows_version(None)

    bed.reset()
    kit = bed.launcher_folder("Delphi7 Kit")
    first = bed.start_launcher(kit)
    kit.wait_ide_started(run=first)
    second = bed.start_launcher(kit)
    shooter.shoot(second, "Error",
                  "Vantrel is already running. Wait until it has finished, then start it again.", "already-running")
    shooter.finish(second)
    kit.release_ide()
    shooter.finish(first)

    bed.reset()
    kit = bed.launcher_folder("Delphi7 Kit", hold=False)
    with moved_away(bed, [os.path.join(windows, "regedit.exe"), os.path.join(bed.system32, "regedit.exe")]):
        run = bed.start_launcher(kit)
        shooter.shoot(run, "Error", "Could not open regedit.exe in order to back up the original values! "
                      "(Maybe you are not logged in as an administrator?)", "no-registry-editor")
        shooter.finish(run)

    bed.reset()
    kit = bed.launcher_folder("Delphi7 Kit", info_ini=None, hold=False)
    run = bed.start_launcher(kit)
    shooter.shoot(run, "Error", "No Rootdir is set, this will cause problems!", "no-rootdir")
    shooter.finish(run)

    bed.reset()
    kit = bed.launcher_folder("Delphi7 Kit", registry_template=None, hold=False)
    run = bed.start_launcher(kit)
    box = bed.wait_box("Error", run=run)  # the text names the file and the system's reason
    shooter.shoot(run, "Error", box.text, "no-registry-template")
    shooter.finish(run)

    bed.reset()
    # A kit whose dlls_etc lacks the run-time files: each copy fails.
    kit = bed.launcher_folder("Delphi7 Kit", dlls=[], hold=False)
    run = bed.start_launcher(kit)
    shooter.shoot(run, "Warning", "20" + COPY_ERRORS, "copy-errors")
    shooter.finish(run)

    bed.reset()
    kit = bed.launcher_folder("Delphi7 Kit", hold=False)
    with moved_away(bed, [os.path.join(bed.system32, "regsvr32.exe")]):
        run = bed.start_launcher(kit)
        shooter.shoot(run, "Warning", "Could not open RegSvr32.exe to register the Debugger-Dll!", "no-regsvr32")
        shooter.finish(run)

    bed.reset()
    # What an earlier version left in the user's temporary folder: named, never used.
    with open(os.path.join(bed.temp_dir, "registry_bak.REG"), "w", encoding="cp1252", newline="") as f:
        f.write("REGEDIT4\r\n\r\n[" + winebed.HKLM_IDE_KEY + "]\r\n")
    kit = bed.launcher_folder("Delphi7 Kit", hold=False)
    run = bed.start_launcher(kit)
    box = bed.wait_box("Warning", run=run)  # the text names the user's temporary folder
    if not box.text.startswith("An earlier version of Vantrel left these files in your temporary folder"):
        raise winebed.BedError(f"earlier-leftovers: the Warning box says {box.text!r}")
    shooter.shoot(run, "Warning", box.text, "earlier-leftovers")
    shooter.finish(run)
    os.remove(os.path.join(bed.temp_dir, "registry_bak.REG"))

    bed.reset()
    # A killed run's copy that the machine replaced with a file of its own since.
    kit = bed.launcher_folder("Delphi7 Kit")
    run = bed.start_launcher(kit)
    kit.wait_ide_started(run=run)
    run.kill()
    kit.release_ide()
    with open(os.path.join(bed.system32, "AMERICAN.VTD"), "wb") as f:
        f.write(b"the machine's own since\r\n")
    run = bed.start_launcher(kit)
    shooter.shoot(run, "Warning", "Vantrel left these files in the system32 folder, although it had copied them "
                  "there for the IDE: they have changed since, so they are no longer Vantrel's copies but another "
                  "program's: AMERICAN.VTD.", "copy-changed")
    shooter.finish(run)

    for ide, text, name in (("text", "Could not start Delphi32.exe!", "ide-cannot-start"),
                            ("missing", "Delphi32.exe does not exist!", "ide-missing")):
        bed.reset()
        kit = bed.launcher_folder("Delphi7 Kit", ide=ide)
        run = bed.start_launcher(kit)
        shooter.shoot(run, "Error", text, name)
        shooter.finish(run)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="the cross build's bin folder")
    parser.add_argument("--fonts", required=True, help="folder holding " + ", ".join(FONTS))
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.environ["VANTREL_BIN"] = os.path.abspath(args.bin)
    os.environ.pop("VANTREL_STAND_INS", None)

    with tempfile.TemporaryDirectory(prefix="vantrel-shots-") as folder, \
            winebed.WineBed("screenshots", regedit_stand_in=True) as bed:
        for font in FONTS:
            shutil.copy(os.path.join(args.fonts, font), os.path.join(bed.drive_c, "windows", "Fonts", font))
        # No window manager on the private display: Wine draws the caption and frame itself.
        bed.reg_add(r"HKCU\Software\Wine\X11 Driver", "Decorated", "N")
        print(f"Wine display :{bed.display}", flush=True)
        shooter = Shooter(bed, folder)
        situations(bed, shooter)
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        subprocess.run(["montage", *shooter.shots, "-tile", "2x", "-geometry", "+10+10",
                        "-background", "#dcdcdc", "-strip", os.path.abspath(args.out)], check=True, timeout=120)
    print(f"{len(shooter.shots)} boxes in {args.out}")


if __name__ == "__main__":
    main()
