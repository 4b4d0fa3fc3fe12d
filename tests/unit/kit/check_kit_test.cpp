/*
 * Runs checkKit on a launcher folder made up in memory and compares what it reports with what the
 * test expects. Kit builds a folder that can run on a FakeHost, a test or table entry changes it,
 * and check() hands the host, its file view and a RecordedReport to checkKit. Problems make the
 * check fail, warnings do not, and the verdict is the last line reported. Where a test compares
 * contents() and changes(), it shows that the machine is left as it was. Host and report gather
 * state, so a Kit serves one check.
 */
#include "kit/check_kit.h"

#include <gtest/gtest.h>

#include "fake_file_system.h"
#include "fake_host.h"
#include "pe_image.h"
#include "staging/system_files/system_files.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::string_literals;
using testing::FakeFileSystem;
using testing::FakeHost;

// Keeps each kind of message in its own vector, in the order it came. Nothing empties them, so a
// second check on the same Kit would add to the first one's counts.
struct RecordedReport : KitReport {
    void line(const std::string& text) override { lines.push_back(text); }
    void problem(const std::string& text) override { problems.push_back(text); }
    void warning(const std::string& text) override { warnings.push_back(text); }
    void progress(const std::string&) override {}
    std::vector<std::string> lines, problems, warnings;
};

const KitFolder kFolder{"E:\\Kit", "E:\\Kit", true};

// A .REG file doubles the backslashes in a quoted value and the C++ literal doubles them again, so
// four here mean one in the registry. RootDir is C:\Program Files\Borland\Delphi7\, where the
// kit's rootdir must be found. The closing blank line lets a case append a key line directly.
const std::string kTemplate =
    "REGEDIT4\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
    "\"RootDir\"=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\\"\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\7.0\\Globals]\r\n"
    "\"ForceEnvOptionsUpdate\"=\"1\"\r\n\r\n";

// The registry editor's Unicode format: UTF-16LE after its byte-order mark.
std::string unicodeTemplate(const std::u16string& body) {
    // Each UTF-16 unit becomes two bytes, the low one first: U+FEFF gives FF FE, the letter W
    // gives 57 00. The braces make a string of exactly two characters, so a zero high byte is
    // kept.
    const std::u16string text = u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n" + body;
    std::string bytes;
    for (char16_t c : text) bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
}

const std::u16string kUnicodeBody =
    u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
    u"\"RootDir\"=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\\"\r\n\r\n";

// A launcher folder that can run, on a machine whose Windows is on C:.
struct Kit {
    FakeHost host;
    // Refers to the host above, so both see one set of files. A copied Kit would still list the
    // files of the first.
    FakeFileSystem files{host};
    Kit() {
        host.setFile("E:\\Kit\\Vantrel.exe", "MZ");
        host.setFile("E:\\Kit\\info.ini", "");
        // The settings come from iniSections; the empty info.ini just has to exist. With Windows
        // on C:, rootdir stands for C:\Program Files\Borland\Delphi7, which occurs in the
        // template. ispebuild 0 is what makes the run-time files below necessary.
        host.iniSections["General"] = {{"rootdir", "xx\\Program Files\\Borland\\Delphi7"}, {"ispebuild", "0"}};
        host.setFile("E:\\Kit\\registry.REG", kTemplate);
        host.setFile("E:\\Kit\\Files\\Delphi7\\Bin\\delphi32.exe", "MZ");
        for (const char* name : kSystemFileNames) host.setFile("E:\\Kit\\dlls_etc\\"s + name, "x");
        host.make(kCurrentUser, "Software");  // where every Windows has it
    }
    void setTemplate(const std::string& text) { host.setFile("E:\\Kit\\registry.REG", text); }
    void setting(const std::string& key, const std::string& value) { host.iniSections["General"][key] = value; }

    RecordedReport report;
    bool check(const KitFolder& folder = kFolder) { return checkKit(host, files, report, folder); }
};

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += "\n  " + l;
    return out;
}

bool anyHolds(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
}

// A copy in plain values, unaffected by later changes to the host. It covers file bytes and the
// two main registry trees, but neither read-only marks nor localMachineOther, which a test must
// dump for itself.
std::map<std::string, std::string> contents(const FakeHost& host) {
    std::map<std::string, std::string> out;
    for (const auto& [path, file] : host.files) out[path] = file.bytes;
    out["registry"] = FakeHost::dump(host.localMachine) + "|" + FakeHost::dump(host.currentUser);
    return out;
}

// What the check did to the machine, besides learning what registering the debugger library
// writes in a scratch key that goes again (the registry's contents show that it went).
std::vector<std::string> changes(const FakeHost& host) {
    std::vector<std::string> out;
    // rfind from position 0 matches at the start alone. A deleteKey on a key of the machine's own
    // is dropped here as well, and comparing contents() is what shows it, so the two checks belong
    // together.
    for (const std::string& e : host.events)
        if (e.rfind("registerInto ", 0) != 0 && e.rfind("deleteKey ", 0) != 0) out.push_back(e);
    return out;
}

TEST(CheckKit, SoundKitHasNoProblemAndChangesNothing) {
    Kit kit;
    const auto before = contents(kit.host);
    EXPECT_TRUE(kit.check()) << joined(kit.report.problems);
    EXPECT_TRUE(kit.report.problems.empty());
    EXPECT_TRUE(kit.report.warnings.empty()) << joined(kit.report.warnings);
    EXPECT_EQ(kit.report.lines, std::vector<std::string>{"E:\\Kit can run."});
    EXPECT_EQ(contents(kit.host), before);
    EXPECT_TRUE(changes(kit.host).empty()) << joined(kit.host.events);
    // The debugger library is tried although its content here is a mere x; the other files are
    // not, since they export no DllRegisterServer.
    EXPECT_EQ(kit.host.eventsStartingWith("registerInto"), std::vector<std::string>{"registerInto E:\\Kit\\dlls_etc\\BORdbk70.dll"});
    EXPECT_TRUE(kit.host.held.empty());
}

TEST(CheckKit, ListsTheCOMServersAndNamesThoseThatCannotBeLearnedFrom) {
    Kit kit;
    // Two files export DllRegisterServer and count as COM servers. VCFIDL32.DLL exports just
    // DllCanUnloadNow, so it must turn up neither in the list nor among the trials. The scripted
    // crash of stdvcl40.dll costs a warning, but the kit still passes.
    kit.host.setFile("E:\\Kit\\dlls_etc\\CFX32.OCX", testing::libraryExporting({"DllRegisterServer"}));
    kit.host.setFile("E:\\Kit\\dlls_etc\\stdvcl40.dll", testing::libraryExporting({"DllRegisterServer"}));
    kit.host.setFile("E:\\Kit\\dlls_etc\\VCFIDL32.DLL", testing::libraryExporting({"DllCanUnloadNow"}));
    kit.host.servers["CFX32.OCX"].keys = {{"HKEY_CLASSES_ROOT\\CLSID\\{C}\\InprocServer32", {{"", "x"}}}};
    kit.host.servers["stdvcl40.dll"].call = {RegistrationOutcome::Crashed, "0xC0000005"};
    EXPECT_TRUE(kit.check()) << joined(kit.report.problems);
    EXPECT_EQ(kit.report.lines, (std::vector<std::string>{
                                    "COM servers in dlls_etc, registered for each run on a machine that lacks them: "
                                    "CFX32.OCX, stdvcl40.dll.",
                                    "E:\\Kit can run."}));
    EXPECT_EQ(kit.report.warnings,
              std::vector<std::string>{"dlls_etc: Vantrel cannot learn what registering these COM servers writes: "
                                       "stdvcl40.dll (its DllRegisterServer ended the process that called it (exit code "
                                       "0xC0000005)). The launcher copies them but does not register them, so the IDE "
                                       "may not find the controls and type libraries in them."});
    // The kit's own copies, learned in one go with the debugger library; nothing stays.
    EXPECT_EQ(kit.host.eventsStartingWith("registerInto"),
              (std::vector<std::string>{"registerInto E:\\Kit\\dlls_etc\\BORdbk70.dll",
                                        "registerInto E:\\Kit\\dlls_etc\\CFX32.OCX",
                                        "registerInto E:\\Kit\\dlls_etc\\stdvcl40.dll"}));
    EXPECT_EQ(kit.host.find(kCurrentUser, "Software\\Vantrel registration scratch"), nullptr);
}

// Made on 64-bit Windows where the IDE is installed, without administrator rights: the type
// library's interface in the other view is the machine's own, which the kit maker may not write.
// Learning leaves it as it was, and that is no failure.
TEST(CheckKit, AServerWhoseInterfaceTheKitMakerMayNotWriteCanBeLearnedFrom) {
    Kit kit;
    const char interface[] = "{C0FFEE00-0000-0000-0000-0000000000A1}";
    kit.host.otherView = true;
    kit.host.setFile("E:\\Kit\\dlls_etc\\stdvcl40.dll", testing::libraryExporting({"DllRegisterServer"}));
    kit.host.servers["stdvcl40.dll"].keys["HKEY_CLASSES_ROOT\\Interface\\"s + interface] = {{"", "IStrings"}};
    kit.host.servers["stdvcl40.dll"].interfaces = {interface};
    // Indexing makes each missing level on the way down, so the interface stands in the other view
    // before the check, with the value the server would write. contents() leaves this view out,
    // hence the separate dumps before and after.
    testing::RegistryNode& own =
        kit.host.localMachineOther.children["SOFTWARE"].children["Classes"].children["Interface"].children[interface];
    own.values[""] = "IStrings";
    own.locked = true;
    const std::string otherBefore = FakeHost::dump(kit.host.localMachineOther);
    EXPECT_TRUE(kit.check()) << joined(kit.report.problems);
    EXPECT_TRUE(kit.report.warnings.empty()) << joined(kit.report.warnings);
    EXPECT_EQ(kit.report.lines.front(),
              "COM servers in dlls_etc, registered for each run on a machine that lacks them: stdvcl40.dll.");
    EXPECT_EQ(FakeHost::dump(kit.host.localMachineOther), otherBefore);
}

// Each case breaks a sound kit one way and must give exactly one problem, known by a part
// of its text.
struct Broken {
    const char* name;
    std::function<void(Kit&)> arrange;
    const char* problem;
};

// Each entry must break one rule and no other, so the cases about keys append to kTemplate or
// kUnicodeBody, which keeps the rootdir findable. The IDE's keys start at
// Software\Borland\Delphi\7.0 under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER: its parent, 7.0x and
// the same path under HKEY_USERS are all outside.
const Broken kBrokenKits[] = {
    {"no launcher", [](Kit& k) { k.host.files.erase("E:\\Kit\\Vantrel.exe"); }, "Vantrel.exe is missing"},
    {"no info.ini", [](Kit& k) { k.host.files.erase("E:\\Kit\\info.ini"); }, "info.ini is missing"},
    {"no rootdir", [](Kit& k) { k.host.iniSections["General"].erase("rootdir"); }, "info.ini has no rootdir"},
    {"no template", [](Kit& k) { k.host.files.erase("E:\\Kit\\registry.REG"); }, "registry.REG is missing"},
    {"template unreadable", [](Kit& k) { k.host.unreadableFiles.insert("E:\\Kit\\registry.REG"); },
     "registry.REG cannot be read (Access is denied.)"},
    {"empty template", [](Kit& k) { k.setTemplate(""); }, "neither REGEDIT4 nor"},
    {"UTF-8 template", [](Kit& k) { k.setTemplate("\xEF\xBB\xBF" + kTemplate); }, "neither REGEDIT4 nor"},
    {"UTF-16 without byte-order mark",
     [](Kit& k) {
         std::string wide;
         for (char c : kTemplate) wide += std::string{c, '\0'};
         k.setTemplate(wide);
     },
     "neither REGEDIT4 nor"},
    {"key outside in a Unicode template",
     [](Kit& k) { k.setTemplate(unicodeTemplate(kUnicodeBody + u"[HKEY_CURRENT_USER\\Software\\Other]\r\n")); },
     "writes HKEY_CURRENT_USER\\Software\\Other, outside"},
    {"Unicode template with letters the code page cannot write",
     [](Kit& k) {
         // The key lies below the IDE's own, so its place is fine; the one problem is U+041F, a
         // letter Windows-1252 lacks.
         k.setTemplate(unicodeTemplate(kUnicodeBody + u"[HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\7.0\\\u041F]\r\n"));
     },
     "registry.REG cannot be read as the launcher reads it"},
    {"key outside", [](Kit& k) { k.setTemplate(kTemplate + "[HKEY_CURRENT_USER\\Software\\Other]\r\n\"a\"=\"b\"\r\n"); },
     "writes HKEY_CURRENT_USER\\Software\\Other, outside the IDE's keys: it would stay behind"},
    {"key above the IDE's", [](Kit& k) { k.setTemplate(kTemplate + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi]\r\n"); },
     "writes HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi, outside"},
    {"key whose name only starts like the IDE's",
     [](Kit& k) { k.setTemplate(kTemplate + "[HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\7.0x]\r\n"); },
     "writes HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\7.0x, outside"},
    {"IDE key under another root",
     [](Kit& k) { k.setTemplate(kTemplate + "[HKEY_USERS\\.DEFAULT\\Software\\Borland\\Delphi\\7.0]\r\n"); },
     "writes HKEY_USERS\\.DEFAULT\\Software\\Borland\\Delphi\\7.0, outside"},
    {"deletion outside", [](Kit& k) { k.setTemplate(kTemplate + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland]\r\n"); },
     "deletes HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland, outside the IDE's keys: it would be gone for good"},
    {"key outside, far behind the rootdir",
     [](Kit& k) {
         // Value lines bring the template to at least 300000 bytes before the last key. A check
         // that stopped at the rootdir, or read just the first part of the file, would miss that
         // key.
         std::string text = kTemplate + "[HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\7.0\\Big]\r\n";
         while (text.size() < 300000) text += "\"Value\"=\"some text that fills the template\"\r\n";
         k.setTemplate(text + "[HKEY_CURRENT_USER\\Software\\Late]\r\n");
     },
     "writes HKEY_CURRENT_USER\\Software\\Late, outside"},
    {"rootdir not in the template", [](Kit& k) { k.setting("rootdir", "xx\\Tools\\Delphi7"); },
     "rootdir xx\\Tools\\Delphi7 (on this machine C:\\Tools\\Delphi7) occurs nowhere in registry.REG"},
    // 8-bit names as the user wrote them, in the ANSI code page (Windows-1252 here).
    {"key outside with letters beyond ASCII",
     [](Kit& k) { k.setTemplate(kTemplate + "[HKEY_CURRENT_USER\\Software\\Gr\xfc\xdf" "e \x80]\r\n"); },
     "writes HKEY_CURRENT_USER\\Software\\Gr\u00fc\u00dfe \u20ac, outside"},
    {"rootdir with letters beyond ASCII", [](Kit& k) { k.setting("rootdir", "xx\\Werkzeuge f\xfcr Delphi"); },
     "rootdir xx\\Werkzeuge f\u00fcr Delphi (on this machine C:\\Werkzeuge f\u00fcr Delphi) occurs nowhere"},
    {"rootdir only on another drive",
     [](Kit& k) { k.host.windowsDir = "D:\\WINDOWS"; },
     "(on this machine D:\\Program Files\\Borland\\Delphi7) occurs nowhere"},
    {"rootdir only behind a zero byte, where regedit stops reading",
     [](Kit& k) {
         // The s suffix makes a std::string, so adding '\0' appends a real zero byte and the text
         // after it stays in the file. The rootdir's path is in the bytes, but behind the zero,
         // where it must not count.
         k.setTemplate("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"s + '\0' +
                       "\"RootDir\"=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\"\r\n");
     },
     "occurs nowhere in registry.REG"},
    {"no IDE", [](Kit& k) { k.host.files.erase("E:\\Kit\\Files\\Delphi7\\Bin\\delphi32.exe"); },
     "Files\\Delphi7\\Bin\\delphi32.exe is missing"},
    {"run-time files missing",
     [](Kit& k) {
         k.host.files.erase("E:\\Kit\\dlls_etc\\BORdbk70.dll");
         k.host.files.erase("E:\\Kit\\dlls_etc\\vcl70.bpl");
     },
     "dlls_etc lacks BORdbk70.dll, vcl70.bpl: copy them"},
};

TEST(CheckKit, EachBrokenKitNamesItsProblem) {
    for (const Broken& c : kBrokenKits) {
        Kit kit;
        c.arrange(kit);
        const auto before = contents(kit.host);
        EXPECT_FALSE(kit.check()) << c.name;
        // The count catches a second message that merely follows from the first, such as a rootdir
        // complaint about a missing template.
        EXPECT_EQ(kit.report.problems.size(), 1u) << c.name << joined(kit.report.problems);
        EXPECT_TRUE(anyHolds(kit.report.problems, c.problem)) << c.name << joined(kit.report.problems);
        EXPECT_EQ(contents(kit.host), before) << c.name;
        EXPECT_TRUE(changes(kit.host).empty()) << c.name;
    }
}

// The 8-bit name of such a folder is some other path, so nothing read through it would say
// anything about this one.
TEST(CheckKit, AFolderTheCodePageCannotWriteIsOneProblem) {
    Kit kit;
    // The seven Cyrillic letters have become seven question marks, and false says the 8-bit path
    // is not exact. The Kit's files lie under E:\Kit, so a check that went on would also report
    // files missing here.
    EXPECT_FALSE(kit.check({"E:\\Проекты\\Kit", "E:\\???????\\Kit", false}));
    ASSERT_EQ(kit.report.problems.size(), 1u) << joined(kit.report.problems);
    EXPECT_NE(kit.report.problems[0].find("E:\\Проекты\\Kit has a path this Windows' 8-bit code page cannot write"),
              std::string::npos) << kit.report.problems[0];
}

// What must not count as a problem.
struct Sound {
    const char* name;
    std::function<void(Kit&)> arrange;
};

// Counterparts of kBrokenKits, just on the sound side of each rule. In the version 5 case
// substr(8) cuts the 8 letters of REGEDIT4 and keeps the line end for the new header. In the last
// case the bracketed key stands inside a value, not at the start of a line, so it names no key to
// write.
const Sound kSoundKits[] = {
    {"IDE keys in any letter case, subkeys and deletions",
     [](Kit& k) {
         // All three lines stay within the IDE's keys, the last one deleting the user's IDE key
         // itself. A deletion is a problem just when its key lies outside.
         k.setTemplate(kTemplate + "[-hkey_local_machine\\software\\borland\\delphi\\7.0\\Old]\r\n"
                                   "[HKEY_CURRENT_USER\\SOFTWARE\\BORLAND\\DELPHI\\7.0]\r\n"
                                   "[-HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\7.0]\r\n");
     }},
    {"rootdir in another letter case",
     [](Kit& k) {
         // C:\Program Files\Borland\Delphi7 has to be found in c:\program
         // files\BORLAND\delphi7\Bin\delphi32.exe, so the search must ignore letter case and
         // accept a longer path that contains the rootdir.
         k.setTemplate("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
                       "\"App\"=\"c:\\\\program files\\\\BORLAND\\\\delphi7\\\\Bin\\\\delphi32.exe\"\r\n");
     }},
    {"the version 5 header in 8-bit text",
     [](Kit& k) { k.setTemplate("Windows Registry Editor Version 5.00" + kTemplate.substr(8)); }},
    {"the Unicode format", [](Kit& k) { k.setTemplate(unicodeTemplate(kUnicodeBody)); }},
    {"ispebuild on and no run-time files",
     [](Kit& k) {
         // With ispebuild on, a run copies no run-time files, so their absence is no problem; with
         // 0 it is one, as kBrokenKits shows.
         k.setting("ispebuild", "1");
         for (const char* name : kSystemFileNames) k.host.files.erase("E:\\Kit\\dlls_etc\\"s + name);
     }},
    {"a value line naming another key", [](Kit& k) { k.setTemplate(kTemplate + "\"Note\"=\"[HKEY_CURRENT_USER\\\\Other]\"\r\n"); }},
};

TEST(CheckKit, SoundVariantsHaveNoProblem) {
    for (const Sound& c : kSoundKits) {
        Kit kit;
        c.arrange(kit);
        EXPECT_TRUE(kit.check()) << c.name << joined(kit.report.problems);
    }
}

TEST(CheckKit, NamesEveryProblemOfAKitAtOnce) {
    Kit kit;
    // Launcher, IDE, one run-time file, rootdir and an outside key: five breaks, each adding one
    // problem, so the check must not stop at the first.
    kit.host.files.erase("E:\\Kit\\Vantrel.exe");
    kit.host.files.erase("E:\\Kit\\Files\\Delphi7\\Bin\\delphi32.exe");
    kit.host.files.erase("E:\\Kit\\dlls_etc\\rtl70.bpl");
    kit.setting("rootdir", "xx\\Elsewhere");
    kit.setTemplate(kTemplate + "[HKEY_CURRENT_USER\\Software\\Other]\r\n");
    EXPECT_FALSE(kit.check());
    EXPECT_EQ(kit.report.problems.size(), 5u) << joined(kit.report.problems);
    ASSERT_FALSE(kit.report.lines.empty());
    EXPECT_EQ(kit.report.lines.back(), "E:\\Kit cannot run: 5 problems.");
}

TEST(CheckKit, ListsAFewOutsideKeysWithTheirSubkeysAndCountsTheRest) {
    Kit kit;
    std::string text = kTemplate;
    // Each of the 14 names gets four key lines: the key, two subkeys and the key again, 56 in all.
    // Other1 is also how Other10 to Other13 begin, so a subkey must be told by its backslash;
    // otherwise Other1 would swallow those four and nothing would be left to count.
    for (int i = 0; i < 14; ++i) {
        const std::string key = "[HKEY_CURRENT_USER\\Software\\Other" + std::to_string(i);
        text += key + "]\r\n" + key + "\\Sub]\r\n" + key + "\\Sub\\Deeper]\r\n" + key + "]\r\n";
    }
    kit.setTemplate(text);
    EXPECT_FALSE(kit.check());
    // Other0 to Other9 get a problem each; the eleventh counts the other 56 - 40 = 16 lines. The
    // repeated key line does not count as a subkey.
    ASSERT_EQ(kit.report.problems.size(), 11u) << joined(kit.report.problems);
    EXPECT_NE(kit.report.problems[0].find("writes HKEY_CURRENT_USER\\Software\\Other0 (and 2 subkeys), outside"),
              std::string::npos) << kit.report.problems[0];
    EXPECT_NE(kit.report.problems[9].find("Other9 (and 2 subkeys)"), std::string::npos) << kit.report.problems[9];
    // Other10 to Other13, each with its two subkeys and a second line of its own.
    EXPECT_NE(kit.report.problems[10].find("16 more key lines outside the IDE's keys"), std::string::npos)
        << kit.report.problems[10];
}

TEST(CheckKit, WarnsOfWhatARunDoesDifferently) {
    struct Case {
        const char* name;
        std::function<void(Kit&)> arrange;
        const char* warning;
    };
    // Each case leaves the kit able to run and must earn exactly one warning. The first also shows
    // that ispebuild written as $1 counts as on.
    const Case cases[] = {
        {"ispebuild", [](Kit& k) { k.setting("ispebuild", "$1"); }, "ispebuild is on: no run-time files are copied"},
        {"keepsettings, nothing kept yet", [](Kit& k) { k.setting("keepsettings", "1"); },
         "starts from registry.REG's user key and keeps its settings in Settings\\registry_user.REG after the first run"},
        {"keepsettings, settings kept",
         [](Kit& k) {
             k.setting("keepsettings", "1");
             k.host.setFile("E:\\Kit\\Settings\\registry_user.REG", "REGEDIT4\r\n");
         },
         "starts from the settings kept in Settings\\registry_user.REG"},
        {"a path the 8-bit functions cannot open",
         [](Kit& k) {
             // The folder part has 28 characters and the 220 n's make it 248. \shorter.pas adds 12
             // for 260, \longer.pas adds 11 for 259, the longest still allowed, and \the
             // longest.pas adds 16 for 264. So two paths are too long, and the warning names the
             // one with 264.
             const std::string deep = "E:\\Kit\\Files\\Delphi7\\Source\\" + std::string(220, 'n');
             k.host.setFile(deep + "\\shorter.pas", "unit");  // 260 characters
             k.host.setFile(deep + "\\longer.pas", "unit");   // 259: still opens
             k.host.setFile(deep + "\\the longest.pas", "unit");  // 264
         },
         "\\the longest.pas is 264 characters long, the longest of 2 such paths in the kit: the launcher's and the IDE's "
         "8-bit functions cannot open a path longer than 259 characters."},
        {"a debugger library whose registration cannot be learned",
         [](Kit& k) { k.host.registrationCall = {RegistrationOutcome::NoRegisterFunction, {}}; },
         "dlls_etc\\BORdbk70.dll: Vantrel cannot learn what registering it writes (it has no DllRegisterServer), so "
         "its registration will stay on every machine the kit runs on."},
    };
    for (const Case& c : cases) {
        Kit kit;
        c.arrange(kit);
        EXPECT_TRUE(kit.check()) << c.name << joined(kit.report.problems);
        EXPECT_EQ(kit.report.warnings.size(), 1u) << c.name << joined(kit.report.warnings);
        EXPECT_TRUE(anyHolds(kit.report.warnings, c.warning)) << c.name << joined(kit.report.warnings);
    }
}

}  // namespace
}  // namespace vantrel

