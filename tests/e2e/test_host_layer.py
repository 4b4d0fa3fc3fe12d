"""The Win32 layer against the real system calls: environment, files, registry, processes,
the administrator check, checked by the host check program under Wine; and its message
boxes as another program reads them."""
import os
import re
import subprocess
import unittest

import winebed

# The texts win32_host_check.exe shows in its "boxes" mode: one handed over in UTF-8 with
# letters the ANSI code page 1252 cannot write, one in that code page.
UTF8_TEXT = ('Vantrel cannot work with the launcher folder "C:\\Проекты\\Kit ā": its path has characters '
             "that this Windows' code page cannot write.")
ANSI_TEXT = 'The launcher folder is "C:\\Kits\\Kit für Delphi".'


class HostLayerTest(winebed.BedTestCase):
    def check_program(self):
        return os.path.join(winebed.vantrel_bin(), "win32_host_check.exe")

    def test_host_check_passes(self):
        # A Linux symbolic link stands for a junction: the check must see it as a link.
        target = os.path.join(self.bed._scratch, "link target")
        os.makedirs(target, exist_ok=True)
        link = os.path.join(self.bed.drive_c, "vantrel_check_link")
        if not os.path.lexists(link):
            os.symlink(target, link)
        rc, out = self.bed.wine([self.check_program()], timeout=600)
        summary = re.search(r"^(\d+) passed, (\d+) failed$", out, re.M)
        self.assertIsNotNone(summary, out)
        self.assertGreater(int(summary.group(1)), 0, out)
        self.assertEqual(int(summary.group(2)), 0, out)
        self.assertEqual(rc, 0, out)

    def test_box_texts_read_back_exactly(self):
        proc = subprocess.Popen(["wine", self.check_program(), "boxes"], env=self.bed.env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        try:
            for caption, text in (("Error", UTF8_TEXT), ("Warning", ANSI_TEXT)):
                box = self.bed.wait_box(caption)
                self.assertEqual(box.text, text)
                self.bed.click(caption, 1)
                self.bed.wait_no_box(caption)
            self.assertEqual(proc.wait(timeout=120), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


if __name__ == "__main__":
    unittest.main()
