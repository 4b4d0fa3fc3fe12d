"""A registry template saved in the registry editor's Unicode format (UTF-16 with its
byte-order mark, "Windows Registry Editor Version 5.00") stages the same keys as its 8-bit
REGEDIT4 twin, relocated; one holding text that code page 1252 cannot write gets one Error
box, nothing is imported, and the machine is as before afterwards."""
import unittest

import winebed
from winebed import HKCU_IDE_KEY, HKLM_IDE_KEY

STRINGS = [
    ("RootDir", "C:\\Program Files\\Borland\\Delphi7\\"),
    ("App", "C:\\Program Files\\Borland\\Delphi7\\Bin\\delphi32.exe"),
    ("Größe \"Maß\"", "Müller & Söhne"),
]
SEARCH_PATH = "%DELPHI%\\Lib;c:\\program files\\borland\\delphi7\\Imports;$(DELPHI)\\Projects\\Bpl"
PACKAGES = ["vcl70", "rtl70 für Delphi"]


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def hex_value(prefix, data):
    """A value's bytes as regedit writes them, carried on after 77 columns."""
    line, column = prefix, len(prefix)
    for i, byte in enumerate(data):
        if i:
            line += ","
            column += 1
            if column >= 77:
                line += "\\\r\n  "
                column = 2
        line += f"{byte:02x}"
        column += 2
    return line + "\r\n"


def template(unicode):
    """The template as bytes: 8-bit REGEDIT4, or its twin in the Unicode format, whose
    string data given as hexadecimal bytes is UTF-16."""
    encoding, zero = ("utf-16-le", b"\0\0") if unicode else ("cp1252", b"\0")
    text = ("Windows Registry Editor Version 5.00" if unicode else "REGEDIT4") + "\r\n\r\n"
    text += f"[{HKLM_IDE_KEY}]\r\n"
    text += "".join(f"{quoted(name)}={quoted(value)}\r\n" for name, value in STRINGS)
    text += '"Version"=dword:00000007\r\n'
    text += hex_value('"Data"=hex:', bytes(range(0, 120, 3)))
    text += hex_value('"Search Path"=hex(2):', SEARCH_PATH.encode(encoding) + zero)
    text += hex_value('"Packages"=hex(7):', b"".join(p.encode(encoding) + zero for p in PACKAGES) + zero)
    text += f"\r\n[{HKLM_IDE_KEY}\\Library]\r\n"
    text += '"Package DPL Output"="c:\\\\program files\\\\borland\\\\delphi7\\\\Projects\\\\Bpl"\r\n'
    text += f"\r\n[{HKCU_IDE_KEY}\\Globals]\r\n"
    text += '"ForceEnvOptionsUpdate"="1"\r\n\r\n'
    return b"\xff\xfe" + text.encode(encoding) if unicode else text.encode(encoding)


class UnicodeTemplateTest(winebed.BedTestCase):
    regedit_stand_in = True

    def staged_keys(self, registry_template):
        """The keys as the IDE finds them during a run from a kit with this template; the
        machine is as before afterwards and no box was shown."""
        self.bed.reset()
        self.bed.reg_import(winebed.PREFILLED_KEYS)
        before = self.bed.snapshot()
        kit = self.bed.launcher_folder("Kit", registry_template=registry_template)
        run = self.bed.start_launcher(kit)
        kit.wait_ide_started(run=run)
        staged = (self.bed.reg_tree(HKLM_IDE_KEY), self.bed.reg_tree(HKCU_IDE_KEY + "\\Globals"))
        self.assertEqual(self.bed.boxes(), [])
        kit.release_ide()
        self.assertEqual(run.wait(), 0)
        self.assert_machine_as_before(before, self.bed.snapshot())
        return kit, staged

    def test_unicode_template_stages_what_its_8_bit_twin_stages(self):
        kit, eight_bit = self.staged_keys(template(unicode=False))
        _, unicode = self.staged_keys(template(unicode=True))
        self.assertEqual(unicode, eight_bit)

        values = eight_bit[0][HKLM_IDE_KEY]
        ide = kit.win + "\\Files\\Delphi7"
        self.assertEqual(values["RootDir"], ("REG_SZ", ide + "\\"))
        self.assertEqual(values["App"], ("REG_SZ", ide + "\\Bin\\delphi32.exe"))
        self.assertEqual(values['Größe "Maß"'], ("REG_SZ", "Müller & Söhne"))
        self.assertEqual(values["Version"], ("REG_DWORD", "0x7"))
        self.assertEqual(values["Data"], ("REG_BINARY", bytes(range(0, 120, 3)).hex().upper()))
        # Paths in hexadecimal data are not relocated, in either format.
        self.assertEqual(values["Search Path"], ("REG_EXPAND_SZ", SEARCH_PATH))
        self.assertEqual(values["Packages"], ("REG_MULTI_SZ", "\\0".join(PACKAGES)))
        self.assertEqual(eight_bit[0][HKLM_IDE_KEY + "\\Library"]["Package DPL Output"],
                         ("REG_SZ", ide + "\\Projects\\Bpl"))

    def test_text_outside_the_code_page_is_one_box_and_no_import(self):
        self.bed.reg_import(winebed.PREFILLED_KEYS)
        before = self.bed.snapshot()
        unwritable = template(unicode=True) + '"Projekt"="Проект"\r\n'.encode("utf-16-le")
        kit = self.bed.launcher_folder("Kit", registry_template=unwritable)
        run = self.bed.start_launcher(kit)
        box = self.bed.wait_box("Error", run=run)
        self.assertEqual(box.text, f'Could not relocate the registry template: "{kit.win}\\registry.REG": '
                                   "its line 27 holds text that this Windows' code page cannot write in 8-bit text")
        self.bed.click("Error", 1)
        kit.wait_ide_started(run=run)
        self.assertEqual(self.bed.boxes(), [])
        # The machine key was taken away and nothing came in its place; the user's key stays.
        self.assertIsNone(self.bed.reg_tree(HKLM_IDE_KEY))
        self.assertEqual(self.bed.reg_tree(HKCU_IDE_KEY), before.hkcu)
        self.assertEqual([call for call in self.bed.regedit_log() if '\\registry.REG"' in call], [])
        kit.release_ide()
        self.assertEqual(run.wait(), 0)
        self.assert_machine_as_before(before, self.bed.snapshot())


if __name__ == "__main__":
    unittest.main()
