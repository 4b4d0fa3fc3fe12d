"""The relocation's unit tests (the byte-exact tables, the comparison with the whole-line
reference on random texts, the held relocation) once more, built as the launcher ships:
i686, SSE2, the library's own objects and flags, run under Wine."""
import os
import re
import unittest

import winebed


class ShippedRelocationTest(winebed.BedTestCase):
    def test_unit_tests_pass_in_the_i686_build(self):
        tests = os.path.join(winebed.vantrel_bin(), "relocate_template_test.exe")
        self.assertTrue(os.path.exists(tests), tests + " is missing: GoogleTest's source not found at build time?")
        rc, out = self.bed.wine([tests, "--gtest_brief=1"], timeout=600)
        summary = re.search(r"^\[==========\] (\d+) tests? from .* ran", out, re.M)
        self.assertIsNotNone(summary, out)
        self.assertGreater(int(summary.group(1)), 0, out)
        self.assertRegex(out, r"\[  PASSED  \] \d+ tests?\.", out)
        self.assertNotIn("FAILED", out)
        self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    unittest.main()
