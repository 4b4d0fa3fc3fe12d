#include "kit/rootdir_entry.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

AnsiCodePage shiftJis() {
    AnsiCodePage page = windows1252();
    for (int b = 0x81; b <= 0x9F; ++b) page.leadByte[b] = true;
    for (int b = 0xE0; b <= 0xFC; ++b) page.leadByte[b] = true;
    page.upperPair.assign(1, 0);  // only the lead bytes matter here
    return page;
}

TEST(RootdirEntry, OnTheWindowsDriveXxStandsForIt) {
    struct Case {
        const char* rootDir;
        const char* windowsDirectory;
        const char* value;
        bool onWindowsDrive;
    };
    const Case kCases[] = {
        {"C:\\Program Files\\Borland\\Delphi7\\", "C:\\WINDOWS", "xx\\Program Files\\Borland\\Delphi7", true},
        {"C:\\Program Files\\Borland\\Delphi7", "C:\\WINDOWS", "xx\\Program Files\\Borland\\Delphi7", true},
        {"c:\\Borland\\Delphi7\\", "C:\\WINDOWS", "xx\\Borland\\Delphi7", true},  // drive letter case
        {"C:\\Borland\\Delphi7\\", "c:\\windows", "xx\\Borland\\Delphi7", true},
        {"D:\\Tools\\Delphi7\\", "C:\\WINDOWS", "D:\\Tools\\Delphi7", false},  // another drive
        {"d:\\Tools\\Delphi7\\\\", "C:\\WINDOWS", "d:\\Tools\\Delphi7", false},
        {"C:\\", "C:\\WINDOWS", "xx", true},  // a drive's root
        {"D:\\", "C:\\WINDOWS", "D:", false},
        {"\\\\server\\share\\Delphi7\\", "C:\\WINDOWS", "\\\\server\\share\\Delphi7", false},
        {"C:\\Delphi7\\", "", "C:\\Delphi7", false},  // no Windows folder known
        {"C:\\Delphi7\\", "\\\\server\\windows", "C:\\Delphi7", false},
        // Lower-case "xx" would become the drive: written in upper case, which the template's
        // search ignores; a lone x stays.
        {"C:\\Users\\Maxx\\Boxed xxx\\", "C:\\WINDOWS", "xx\\Users\\MaXX\\Boxed XXX", true},
        {"D:\\xx\\", "C:\\WINDOWS", "D:\\XX", false},
    };
    for (const Case& c : kCases) {
        const RootdirEntry entry = rootdirEntry(c.rootDir, c.windowsDirectory, windows1252());
        EXPECT_EQ(entry.value, c.value) << c.rootDir << " with " << c.windowsDirectory;
        EXPECT_EQ(entry.onWindowsDrive, c.onWindowsDrive) << c.rootDir << " with " << c.windowsDirectory;
    }
}

TEST(RootdirEntry, ATrailByteThatReadsAsABackslashStays) {
    // 0x95 0x5C is one character on code page 932; only the real backslash after it goes.
    EXPECT_EQ(rootdirEntry("C:\\\x95\x5C\\", "C:\\WINDOWS", shiftJis()).value, "xx\\\x95\x5C");
    // A trail byte that reads as "x" is part of its character, never of a run of x's.
    EXPECT_EQ(rootdirEntry("C:\\\x95xx", "C:\\WINDOWS", shiftJis()).value, "xx\\\x95xx");
    EXPECT_EQ(rootdirEntry("C:\\\x95\x5C", "C:\\WINDOWS", shiftJis()).value, "xx\\\x95\x5C");
    // On a single-byte page the same bytes are a letter and a backslash.
    EXPECT_EQ(rootdirEntry("C:\\\x95\x5C", "C:\\WINDOWS", windows1252()).value, "xx\\\x95");
}

}  // namespace
}  // namespace vantrel
