"""The released Vantrel.exe as a file: its PE header and imports, read here, and its
version resource and manifest, read by Windows itself (the exe_resources probe under Wine)."""
import os
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

import winebed

SIZE_GOAL = 200 * 1024
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll", "gdi32.dll", "comctl32.dll", "msvcrt.dll"}

IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP, IMAGE_FILE_NET_RUN_FROM_SWAP = 0x0400, 0x0800
IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE = 0x8000
PE32_MAGIC = 0x10B
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMPORT_DIRECTORY, DELAY_IMPORT_DIRECTORY = 1, 13

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11",
}


class PeImage:
    """Just enough of the PE format to read the header fields and the import names."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, sections, _, _, _, optional_size, self.characteristics = struct.unpack_from(
            "<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        self.dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
        directory_count = struct.unpack_from("<I", data, optional + 92)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i) for i in range(directory_count)]
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_offset))

    def offset(self, rva):
        for address, size, raw in self.sections:
            if address <= rva < address + size:
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def _name(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def imported_dlls(self):
        rva, size = self.directories[IMPORT_DIRECTORY]
        names, at = [], self.offset(rva) if size else None
        while at is not None:
            lookup, _, _, name_rva, thunks = struct.unpack_from("<IIIII", self.data, at)
            if (lookup, name_rva, thunks) == (0, 0, 0):
                break
            names.append(self._name(name_rva))
            at += 20
        return names

    def delay_imported_dlls(self):
        if len(self.directories) <= DELAY_IMPORT_DIRECTORY:
            return []
        rva, size = self.directories[DELAY_IMPORT_DIRECTORY]
        names, at = [], self.offset(rva) if size else None
        while at is not None:
            attributes, name_rva = struct.unpack_from("<II", self.data, at)
            if name_rva == 0:
                break
            # Old-style descriptors (attribute bit 0 clear) hold addresses, not RVAs.
            names.append(self._name(name_rva if attributes & 1 else name_rva - self.image_base()))
            at += 32
        return names

    def image_base(self):
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        return struct.unpack_from("<I", self.data, pe + 24 + 28)[0]


def vantrel_exe():
    return os.path.join(winebed.vantrel_bin(), "Vantrel.exe")


class FileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(vantrel_exe(), "rb") as f:
            cls.data = f.read()
        cls.image = PeImage(cls.data)

    def test_32_bit_windows_gui_program(self):
        self.assertEqual(self.image.machine, IMAGE_FILE_MACHINE_I386)
        self.assertEqual(self.image.magic, PE32_MAGIC)
        # A console subsystem would open a console window beside the boxes.
        self.assertEqual(self.image.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI)

    def test_both_programs_run_from_swap_when_started_from_a_stick_or_a_share(self):
        # Without them Windows pages the code in from the drive, and a stick pulled while the
        # launcher puts the machine back would end it with an in-page error.
        for name in ("Vantrel.exe", "VantrelKit.exe"):
            with self.subTest(name), open(os.path.join(winebed.vantrel_bin(), name), "rb") as f:
                data = f.read()
                image = PeImage(data)
                flags = IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP | IMAGE_FILE_NET_RUN_FROM_SWAP
                self.assertEqual(image.characteristics & flags, flags, hex(image.characteristics))

    def test_both_programs_see_the_machines_windows_folder_on_a_terminal_server(self):
        # Without the flag a terminal server gives each user a private Windows folder, which the
        # user can write, in place of the machine's: the working folder and the run-time files'
        # copies would land there.
        for name in ("Vantrel.exe", "VantrelKit.exe"):
            with self.subTest(name), open(os.path.join(winebed.vantrel_bin(), name), "rb") as f:
                image = PeImage(f.read())
                self.assertTrue(image.dll_characteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE,
                                hex(image.dll_characteristics))

    def test_imports_only_system_dlls(self):
        imported = self.image.imported_dlls()
        delayed = self.image.delay_imported_dlls()
        print(f"\nVantrel.exe imports: {', '.join(imported + delayed)}", file=sys.stderr)
        names = {name.lower() for name in imported + delayed}
        self.assertIn("kernel32.dll", names)
        # No C++ runtime, pthread or gcc DLL: the exe must start from a bare folder.
        self.assertEqual(names - SYSTEM_DLLS, set())

    def test_size_goal(self):
        size = len(self.data)
        print(f"\nVantrel.exe: {size} bytes ({size / 1024:.1f} KB), goal under {SIZE_GOAL // 1024} KB",
              file=sys.stderr)
        self.assertLess(size, SIZE_GOAL)


class ResourcesTest(unittest.TestCase):
    """What Windows reads from the exe: GetFileVersionInfo/VerQueryValue, FindResource."""

    @classmethod
    def setUpClass(cls):
        probe = os.path.join(winebed.vantrel_bin(), "probes", "exe_resources.exe")
        with winebed.WineBed(cls.__name__) as bed:
            rc, out = bed.wine([probe, bed.win_path(vantrel_exe())], encoding="utf-8")
        if rc != 0:
            raise AssertionError(f"exe_resources found no version resource or manifest (exit {rc}):\n{out}")
        head, _, manifest = out.partition("Manifest:\n")
        cls.version = dict(line.split("=", 1) for line in head.splitlines() if "=" in line)
        cls.manifest = ET.fromstring(manifest.strip().encode("utf-8"))

    def test_version_strings(self):
        v = self.version
        self.assertEqual(v.get("ProductName"), "Vantrel")
        self.assertEqual(v.get("OriginalFilename"), "Vantrel.exe")
        self.assertTrue(v.get("FileDescription"))
        self.assertRegex(v.get("FileVersion", ""), r"^\d+\.\d+\.\d+\.\d+$")
        # Explorer shows the string, installers compare the numbers: they must agree.
        self.assertEqual(v.get("FixedFileVersion"), v["FileVersion"])

    def test_manifest_common_controls_6(self):
        identities = self.manifest.findall(
            f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/{ASM_V1}assemblyIdentity")
        controls = [i.attrib for i in identities if i.get("name") == "Microsoft.Windows.Common-Controls"]
        self.assertEqual(len(controls), 1)
        self.assertEqual(controls[0].get("version"), "6.0.0.0")
        self.assertEqual(controls[0].get("publicKeyToken"), "6595b64144ccf1df")
        self.assertEqual(controls[0].get("type"), "win32")

    def test_manifest_per_monitor_dpi_awareness(self):
        settings = self.manifest.find(f"{ASM_V3}application/{ASM_V3}windowsSettings")
        self.assertIsNotNone(settings)
        # Windows 10 1607 and later read dpiAwareness; 8.1 and earlier 10 only dpiAware.
        aware = settings.find(f"{SETTINGS_2005}dpiAware")
        awareness = settings.find(f"{SETTINGS_2016}dpiAwareness")
        self.assertIsNotNone(aware)
        self.assertEqual(aware.text.strip().lower(), "true/pm")
        self.assertIsNotNone(awareness)
        self.assertIn("permonitorv2", [s.strip().lower() for s in awareness.text.split(",")])

    def test_manifest_supported_windows_versions(self):
        ids = {e.get("Id").lower() for e in self.manifest.iter(f"{COMPATIBILITY}supportedOS")}
        self.assertEqual(ids, set(SUPPORTED_OS))

    def test_manifest_runs_highest_available(self):
        levels = [e.attrib for e in self.manifest.iter(f"{ASM_V3}requestedExecutionLevel")]
        self.assertEqual(levels, [{"level": "highestAvailable", "uiAccess": "false"}])
        self.assertIsNotNone(self.manifest.find(
            f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/{ASM_V3}requestedExecutionLevel"))


if __name__ == "__main__":
    unittest.main()
