"""The Win32 layer against the real system calls: environment, files, registry, processes,
the administrator check, checked by the host check program under Wine."""
import os
import re
import unittest

import winebed


class HostLayerTest(winebed.BedTestCase):
    def test_host_check_passes(self):
        check = os.path.join(winebed.vantrel_bin(), "win32_host_check.exe")
        rc, out = self.bed.wine([check], timeout=600)
        summary = re.search(r"^(\d+) passed, (\d+) failed$", out, re.M)
        self.assertIsNotNone(summary, out)
        self.assertGreater(int(summary.group(1)), 0, out)
        self.assertEqual(int(summary.group(2)), 0, out)
        self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    unittest.main()
