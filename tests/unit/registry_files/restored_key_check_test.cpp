// Registry files read against the registry: whether a key holds what a file names, where no
// recording of it was taken, and whether the template's import wrote the key.
#include <gtest/gtest.h>

#include <functional>

#include "fake_host.h"
#include "staging/registry_files/restored_key_check.h"
#include "staging/registry_files/template_import_check.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Compares registry files with the registry of a FakeHost in two ways. holdsWhatFileNames reads a
// file and asks whether the keys and values it names are present. The template check works in two
// steps: expectationOf draws from the file what an import should leave behind, and
// importedAsExpected later looks for that in the registry. Both read the file through FileSource.
// The last test runs both over a key exported by the fake host itself, on a double-byte code page.
const char kKey[] = "SOFTWARE\\Borland\\Delphi\\7.0";

// The registry that matches the file in the first test. "Empty" has no values, so its presence can
// be told only by the key itself.
void fill(FakeHost& m) {
    RegistryNode& key = m.make(kLocalMachine, kKey);
    key.values["RootDir"] = "D:\\Delphi7\\";
    // The length is given because the data contains zero bytes, at which a plain literal would
    // end.
    key.values["Flags"] = FakeValue(kRegDword, std::string("\x01\0\0\0", 4));
    m.make(kLocalMachine, std::string(kKey) + "\\Known Packages").values["x.bpl"] = "X";
    m.make(kLocalMachine, std::string(kKey) + "\\Empty");
}

// A registry file read in short pieces, so that lines are cut between reads.
struct FileSource : StringSource {
    explicit FileSource(std::string b) : StringSource(std::move(b), 7) {}
};

}  // namespace

TEST(RestoredKeyCheck, EveryKeyAndValueTheFileNamesMustBeThere) {
    // "Flags" is written as plain hex here but stored as a dword by fill, and the "all there" case
    // still expects a match, so the notation in the file need not agree with the stored type. Its
    // data runs over two lines, and the second must not be taken for a value of its own.
    const std::string file =
        "REGEDIT4\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
        "\"RootDir\"=\"D:\\\\Delphi7\\\\\"\r\n"
        "\"Flags\"=hex:01,00,\\\r\n"
        "  00,00\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0\\Known Packages]\r\n"
        "\"x.bpl\"=\"X\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0\\Empty]\r\n";
    struct Case {
        const char* name;
        std::function<void(FakeHost&)> change;
        bool holds;
    };
    // The check goes one way: what the file names must be in the registry, but the registry may
    // hold more, as the "More" value shows.
    const Case cases[] = {
        {"all there", [](FakeHost&) {}, true},
        {"more than the file names", [](FakeHost& m) { m.find(kLocalMachine, kKey)->values["More"] = "1"; }, true},
        {"nothing imported", [](FakeHost& m) { m.localMachine.children.clear(); }, false},
        {"a value missing", [](FakeHost& m) { m.find(kLocalMachine, kKey)->values.erase("Flags"); }, false},
        {"an empty subkey missing", [](FakeHost& m) { m.find(kLocalMachine, kKey)->children.erase("Empty"); }, false},
        {"a subkey's value missing",
         [](FakeHost& m) { m.find(kLocalMachine, std::string(kKey) + "\\Known Packages")->values.clear(); }, false},
    };
    for (const Case& c : cases) {
        FakeHost m;
        // Has to come before the change, since the changes look up keys with find and use the
        // result directly.
        fill(m);
        c.change(m);
        FileSource source(file);
        EXPECT_EQ(holdsWhatFileNames(m, source, kLocalMachine, "HKEY_LOCAL_MACHINE", kKey), c.holds) << c.name;
    }
}

TEST(RestoredKeyCheck, AFileThatNamesNoKeyStandsForAnAbsentKey) {
    FakeHost m;
    FileSource empty("REGEDIT4\r\n\r\n");
    EXPECT_TRUE(holdsWhatFileNames(m, empty, kCurrentUser, "HKEY_CURRENT_USER", kKey));
    // With the key present the same file must fail: naming nothing is matched by the absence of
    // the key, not by whatever the key holds.
    m.make(kCurrentUser, kKey);  // a removal that failed
    FileSource again("REGEDIT4\r\n\r\n");
    EXPECT_FALSE(holdsWhatFileNames(m, again, kCurrentUser, "HKEY_CURRENT_USER", kKey));
}

TEST(TemplateImportCheck, TheFirstPlainValueOnTheKeysOwnLineMustBeThereWithItsData) {
    const std::string fullKey = std::string("HKEY_LOCAL_MACHINE\\") + kKey;
    struct Case {
        const char* name;
        const char* file;
        std::function<void(FakeHost&)> imported;
        bool expected;
    };
    // Puts several wrong candidates before the right one. The first RootDir is under another root
    // and the second in a subkey, so both are passed over; the third key line is the one wanted,
    // in another letter case. There "Big" is hex data and no plain value, which leaves RootDir,
    // whose text with the escapes undone is E:\Kit "7"\.
    const char* const relocated =
        "REGEDIT4\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\7.0]\r\n\"RootDir\"=\"elsewhere\"\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Borland\\Delphi\\7.0\\Debugging]\r\n\"RootDir\"=\"sub\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\BORLAND\\Delphi\\7.0]\r\n"
        "\"Big\"=hex:00,\\\r\n  01\r\n"
        "\"RootDir\"=\"E:\\\\Kit \\\"7\\\"\\\\\"\r\n";
    // The inner lambda captures the pointer by value, because it is called long after rootDir has
    // returned; the literals it points to last for the whole program.
    const auto rootDir = [](const char* data) {
        return [data](FakeHost& m) { m.make(kLocalMachine, kKey).values["RootDir"] = data; };
    };
    // What is expected shrinks with what the file offers. With a plain value, the name and data
    // must match; the dword 0000002a is met by the bytes 2a 00 00 00. With none, the key must at
    // least exist. If the file does not name the key, nothing is expected, and even an empty
    // registry passes.
    const Case cases[] = {
        {"imported", relocated, rootDir("E:\\Kit \"7\"\\"), true},
        {"nothing imported", relocated, [](FakeHost&) {}, false},
        {"the key without the value", relocated, [](FakeHost& m) { m.make(kLocalMachine, kKey); }, false},
        {"the old data", relocated, rootDir("C:\\Program Files\\"), false},
        {"a dword", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n\"N\"=dword:0000002a\r\n",
         [](FakeHost& m) { m.make(kLocalMachine, kKey).values["N"] = FakeValue(kRegDword, std::string("\x2a\0\0\0", 4)); },
         true},
        {"no plain value: the key must exist", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n\"B\"=hex:01\r\n",
         [](FakeHost&) {}, false},
        {"the key not named at all", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\7.0]\r\n\"A\"=\"1\"\r\n",
         [](FakeHost&) {}, true},
    };
    for (const Case& c : cases) {
        FakeHost m;
        FileSource source(c.file);
        // Worked out from the file, the key name and the code page alone, before the import
        // changes the registry.
        const TemplateExpectation expected = expectationOf(source, fullKey, m.page);
        c.imported(m);
        EXPECT_EQ(importedAsExpected(m, kLocalMachine, kKey, expected), c.expected) << c.name;
    }
}

// The editor escapes whole characters: on a double-byte page, 0x95 0x5C is one letter.
TEST(RestoredKeyCheck, NamesAndDataAreReadByWholeCharactersOnADoubleBytePage) {
    FakeHost m;
    for (int b = 0x81; b <= 0x9F; ++b) m.page.leadByte[b] = true;
    // One entry for each 16-bit value, mapped to itself, so no double-byte character changes when
    // case is folded.
    m.page.upperPair.resize(0x10000);
    for (std::size_t i = 0; i < m.page.upperPair.size(); ++i) m.page.upperPair[i] = static_cast<std::uint16_t>(i);
    // The bytes 0x95 0x5C are one letter that begins the folder name and Kit follows it. Read byte
    // by byte, that 0x5C would pass for a separator or the start of an escape. The path is used in
    // a value's name and in another's data, so both sides of the equals sign are tried.
    const std::string path = "E:\\\x95\\Kit\\Files\\Delphi7\\";
    m.make(kLocalMachine, kKey).values[path + "dclusr70.bpl"] = "User Components";
    m.make(kLocalMachine, kKey).values["RootDir"] = path;
    const std::string file = m.exportKey(kLocalMachine, "HKEY_LOCAL_MACHINE", kKey);
    FileSource source(file);
    EXPECT_TRUE(holdsWhatFileNames(m, source, kLocalMachine, "HKEY_LOCAL_MACHINE", kKey)) << file;
    FileSource relocated(file);
    const TemplateExpectation expected = expectationOf(relocated, std::string("HKEY_LOCAL_MACHINE\\") + kKey, m.page);
    // The failure message below reads through expected.value, so the test must stop here if no
    // plain value was found. Whichever of the two values was picked, it contains the double-byte
    // letter.
    ASSERT_TRUE(expected.value);
    EXPECT_TRUE(importedAsExpected(m, kLocalMachine, kKey, expected)) << expected.value->name << "=" << expected.value->data;
}
