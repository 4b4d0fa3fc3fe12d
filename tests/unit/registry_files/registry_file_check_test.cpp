// Which registry files the launcher hands to regedit.exe without having held them since
// they were written: REGEDIT4 files that name nothing but the IDE's key.
#include <gtest/gtest.h>

#include <string>

#include "staging/registry_files/registry_file_check.h"

using namespace vantrel;

namespace {

// Runs sample files through RegistryFileCheck and compares passed() with the expected verdict. The
// check is built with the one key a file may name, is fed the bytes in pieces of any size and is
// then asked for the answer. A file passes if it starts with the exact REGEDIT4 header line and
// its key lines name that key or keys below it, in any letter case; one foreign key line is enough
// to refuse the whole file.
const char kKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0";

struct Case {
    const char* what;
    std::string file;
    bool imported;
};

// Puts the zero in afterwards because a literal converted to std::string would end at it. With the
// 12 bytes of header and blank line in front, position 14 falls inside the key line, between the H
// and the K of HKEY.
std::string withZero(std::string text, std::size_t at) {
    text.insert(at, 1, '\0');
    return text;
}

// Little-endian, as the mark FF FE says: each character is followed by a zero byte, which is right
// for the ASCII text used here.
std::string utf16(const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char c : text) out += std::string(1, c) + '\0';
    return out;
}

}  // namespace

TEST(RegistryFileCheck, OnlyTheIdeKeyAndKeysBelowIt) {
    const std::string ours = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n\"RootDir\"=\"D:\\\\D7\"\r\n";
    const std::string run = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
                            "\"Planted\"=\"C:\\\\planted.exe\"\r\n";
    // A matching start is not enough for a key name: after 7.0 must come a backslash or the
    // closing bracket, so "7.0\Known Packages" passes and "7.0evil" does not. Brackets count only
    // where a line begins, which lets the one inside the "Path" value through, while blanks or an
    // odd byte before a bracket at the start of a line lead to refusal.
    const Case cases[] = {
        {"the key itself", "REGEDIT4\r\n\r\n" + ours, true},
        {"a subkey", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0\\Known Packages]\r\n", true},
        {"another letter case", "REGEDIT4\r\n[hkey_local_machine\\software\\BORLAND\\delphi\\7.0\\Globals]\r\n", true},
        {"its own deletion", "REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n", true},
        {"an empty REGEDIT4 file", "REGEDIT4\r\n\r\n", true},
        {"just the header, no line end", "REGEDIT4", true},
        {"LF line ends", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\n\"x\"=\"1\"\n", true},
        {"a bracket inside a value", "REGEDIT4\r\n" + ours + "\"Path\"=\"[HKEY_CURRENT_USER]\"\r\n", true},
        {"a foreign key", "REGEDIT4\r\n\r\n" + run, false},
        {"a foreign key after ours", "REGEDIT4\r\n\r\n" + ours + run, false},
        {"a longer name", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0evil]\r\n", false},
        {"a sibling", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7]\r\n", false},
        {"the user key", "REGEDIT4\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n", false},
        {"a foreign deletion", "REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Canary]\r\n", false},
        {"a double dash", "REGEDIT4\r\n[--HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n", false},
        {"blanks before the bracket", "REGEDIT4\r\n" + ours + " \t[HKEY_LOCAL_MACHINE\\SOFTWARE\\Canary]\r\n", false},
        {"a byte regedit may drop", "REGEDIT4\r\n\x81[HKEY_LOCAL_MACHINE\\SOFTWARE\\Canary]\r\n", false},
        {"lone CR line ends", "REGEDIT4\r" + ours + "\"x\"=\"1\"\r[HKEY_LOCAL_MACHINE\\SOFTWARE\\Canary]\r", false},
        {"a key line after a value line", "REGEDIT4\r\n\"x\"=\"1\"\n[HKEY_USERS\\.DEFAULT\\Run]\n", false},
        {"a key line cut short", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bor", false},
        {"a key line that ends early", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n", false},
        {"UTF-16 with a byte-order mark", utf16("REGEDIT4\r\n\r\n" + ours), false},
        {"a zero byte", withZero("REGEDIT4\r\n\r\n" + ours, 14), false},
        {"a zero byte in the header", withZero("REGEDIT4\r\n", 3), false},
        {"an empty file", "", false},
        {"a REGEDIT 3.1 file", "REGEDIT\r\nHKEY_CLASSES_ROOT\\.planted = evil\r\n", false},
        {"a version 5 header", "Windows Registry Editor Version 5.00\r\n\r\n" + ours, false},
        {"a header with trailing blanks", "REGEDIT4 \r\n" + ours, false},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBFREGEDIT4\r\n" + ours, false},
        {"a binary", "MZ\x90\x00\x03", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole, and a byte at a time: the answer may not depend on how the file is read.
        RegistryFileCheck whole(kKey);
        whole.feed(c.file.data(), c.file.size());
        // No call marks the end of the file, so passed() has to judge an unfinished last line too:
        // a bare "REGEDIT4" passes, a key line without its closing bracket does not.
        EXPECT_EQ(whole.passed(), c.imported);
        // A second object is needed, as the first has already taken in the whole file. Fed single
        // bytes, the check must carry its place in the header, line and key name from one call to
        // the next.
        RegistryFileCheck bytewise(kKey);
        for (char b : c.file) bytewise.feed(&b, 1);
        EXPECT_EQ(bytewise.passed(), c.imported);
    }
}
