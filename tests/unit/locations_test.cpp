#include <gtest/gtest.h>

#include "fake_host.h"
#include "staging/locations.h"
#include "staging/keys/key_removal.h"
#include "staging/system_program.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

AnsiCodePage doubleByte() {
    AnsiCodePage page = windows1252();
    for (int b = 0x81; b <= 0x9F; ++b) page.leadByte[b] = true;
    for (int b = 0xE0; b <= 0xFC; ++b) page.leadByte[b] = true;
    page.upperPair.resize(65536);
    for (std::size_t i = 0; i < page.upperPair.size(); ++i) page.upperPair[i] = static_cast<std::uint16_t>(i);
    return page;
}

}  // namespace

TEST(Locations, LauncherFolderIsTheFolderPartOfTheExecutable) {
    struct Case {
        const char* path;
        const char* folder;
        bool doubleByte;
    };
    const Case cases[] = {
        {"E:\\Kit\\Vantrel.exe", "E:\\Kit", false},
        {"E:\\Vantrel.exe", "E:\\", false},                         // a drive root keeps its backslash
        {"E:\\My Kits\\Delphi 7\\Vantrel.exe", "E:\\My Kits\\Delphi 7", false},
        {"\\\\server\\share\\Kit\\Vantrel.exe", "\\\\server\\share\\Kit", false},
        {"\\\\server\\share\\Vantrel.exe", "\\\\server\\share", false},
        {"E:\\Kit\\\\Vantrel.exe", "E:\\Kit\\\\", false},             // "\" after "\" is kept
        {"E:Vantrel.exe", "E:", false},
        {"\\Vantrel.exe", "\\", false},
        {"Vantrel.exe", "", false},
        {"", "", false},
        // 0x95 0x5C is one character whose second byte equals "\": no separator there.
        {"E:\\\x95\\\\Vantrel.exe", "E:\\\x95\\", true},
        {"E:\\\x95\\", "E:\\", true},
        {"E:\\\x95\\", "E:\\\x95", false},                            // single-byte: it is one
    };
    const AnsiCodePage single = windows1252(), dbcs = doubleByte();
    for (const Case& c : cases)
        EXPECT_EQ(folderPart(c.path, c.doubleByte ? dbcs : single), c.folder) << c.path;
}

TEST(Locations, WindowsDriveIsTheDrivePartOfTheWindowsDirectory) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\WINNT", "C:"},
        {"c:\\windows", "c:"},
        {"C:", "C:"},
        {"\\\\server\\share\\windows", "\\\\server\\share"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"\\\\server", "\\\\server"},
        {"\\windows", ""},
        {"windows", ""},
        {"", ""},  // the call failed
    };
    for (const auto& [dir, drive] : cases) EXPECT_EQ(drivePart(dir), drive) << dir;
}

TEST(Locations, TheWindowsFolderIsTheOneWindowsReportsNotTheVariable) {
    FakeHost h;
    h.modulePath = "E:\\Kit\\Vantrel.exe";
    // A variable the user set points elsewhere: it moves nothing.
    h.environment = {{"WinDir", "D:\\Elsewhere"}};
    struct Case { const char* reported; const char* folder; const char* drive; };
    const Case cases[] = {{"C:\\WINDOWS", "C:\\WINDOWS", "C:"}, {"C:\\", "C:", "C:"}, {"", "", ""}};
    for (const Case& c : cases) {
        h.windowsDir = c.reported;
        const Locations l = Locations::of(h);
        EXPECT_EQ(l.windowsFolder, c.folder) << c.reported;
        EXPECT_EQ(l.windowsDrive, c.drive) << c.reported;
        EXPECT_EQ(l.launcherFolder, "E:\\Kit");
    }
}

TEST(KeyRemoval, RemovesTheWholeTreeAndPassesOverWhatItCannotRead) {
    FakeHost h;
    h.make(kLocalMachine, "SOFTWARE\\Borland\\Delphi\\7.0\\A\\A1").values["v"] = "1";
    h.make(kLocalMachine, "SOFTWARE\\Borland\\Delphi\\7.0\\A\\A2");
    h.make(kLocalMachine, "SOFTWARE\\Borland\\Delphi\\7.0\\B");
    h.make(kLocalMachine, "SOFTWARE\\Borland\\Delphi\\7.0\\C\\C1");
    EXPECT_TRUE(removeKey(h, kLocalMachine, "SOFTWARE\\Borland\\Delphi\\7.0"));
    EXPECT_FALSE(h.keyExists(kLocalMachine, "SOFTWARE\\Borland\\Delphi\\7.0"));
    EXPECT_TRUE(h.keyExists(kLocalMachine, "SOFTWARE\\Borland\\Delphi"));
    // Subkeys last to first, each with its own subkeys before itself.
    EXPECT_EQ(h.eventsStartingWith("deleteKey"),
              (std::vector<std::string>{"deleteKey C1", "deleteKey C", "deleteKey B", "deleteKey A2", "deleteKey A1",
                                        "deleteKey A", "deleteKey SOFTWARE\\Borland\\Delphi\\7.0"}));

    // A locked subkey keeps its own subkeys, and so the key stays too; its siblings go.
    FakeHost locked;
    locked.make(kCurrentUser, "K\\Locked\\Inner");
    locked.make(kCurrentUser, "K\\Free");
    locked.find(kCurrentUser, "K\\Locked")->locked = true;
    EXPECT_FALSE(removeKey(locked, kCurrentUser, "K"));
    EXPECT_TRUE(locked.keyExists(kCurrentUser, "K\\Locked\\Inner"));
    EXPECT_FALSE(locked.keyExists(kCurrentUser, "K\\Free"));

    // Names that cannot be read are passed over.
    FakeHost unreadable;
    unreadable.make(kCurrentUser, "K\\S");
    unreadable.find(kCurrentUser, "K")->unreadableNames = true;
    EXPECT_FALSE(removeKey(unreadable, kCurrentUser, "K"));
    EXPECT_TRUE(unreadable.keyExists(kCurrentUser, "K\\S"));

    FakeHost empty;
    EXPECT_FALSE(removeKey(empty, kLocalMachine, "SOFTWARE\\Borland\\Delphi\\7.0"));

    // On a double-byte page the longest name comes in characters: one of two double-byte
    // characters (four bytes) is as long as "ab", and still read and removed.
    FakeHost doubleByte;
    for (int b = 0x81; b <= 0x9F; ++b) doubleByte.page.leadByte[b] = true;
    doubleByte.make(kCurrentUser, "K\\\x83\x5C\x83\x41\\Inner");
    doubleByte.make(kCurrentUser, "K\\ab");
    EXPECT_TRUE(removeKey(doubleByte, kCurrentUser, "K"));
    EXPECT_FALSE(doubleByte.keyExists(kCurrentUser, "K"));
}

TEST(SystemProgram, StartsFromTheSystemFolderThenTheWindowsFolderOnly) {
    struct Case {
        bool inSystem, inWindows;
        const char* startedFrom;  // nullptr: not started at all
    };
    const Case cases[] = {
        {true, true, "C:\\WINDOWS\\system32\\regedit.exe"},
        {false, true, "C:\\WINDOWS\\regedit.exe"},
        {false, false, nullptr},
    };
    for (const Case& c : cases) {
        FakeHost h;
        h.files.clear();
        // A planted program in the launcher's folder and the current folder is never used.
        h.setFile("E:\\Kit\\regedit.exe", "planted");
        if (c.inSystem) h.setFile("C:\\WINDOWS\\system32\\regedit.exe", "MZ");
        if (c.inWindows) h.setFile("C:\\WINDOWS\\regedit.exe", "MZ");
        const bool started = runSystemProgram(h, "regedit.exe", "regedit.exe /s \"C:\\Temp\\x.REG\"");
        EXPECT_EQ(started, c.startedFrom != nullptr);
        if (c.startedFrom)
            EXPECT_EQ(h.events.front(), std::string("run regedit.exe /s \"C:\\Temp\\x.REG\" @") + c.startedFrom);
        else
            EXPECT_TRUE(h.events.empty());
    }
}
