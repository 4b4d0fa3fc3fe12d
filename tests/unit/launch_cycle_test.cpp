// The launch cycle over a scripted machine: phase order, early ends, and the machine
// left exactly as it was found.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_host.h"
#include "pe_image.h"
#include "staging/keys/length_fields.h"
#include "staging/message_text.h"
#include "launcher/launch_cycle.h"
#include "staging/registry/registry_staging.h"
#include "staging/system_files/system_files.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const char kIdeKey[] = "SOFTWARE\\Borland\\Delphi\\7.0";
const char kIde[] = "E:\\Kit\\Files\\Delphi7\\Bin\\delphi32.exe";
// Where an earlier version of the launcher kept a run's backups: the user's temporary folder.
const char kMachineBackup[] = "C:\\Temp\\registry_bak.REG";
const char kUserBackup[] = "C:\\Temp\\registry_user_bak.REG";
const char kRecords[] = "SOFTWARE\\Vantrel staged runs";

struct Crash {};  // the launcher killed in the middle of the IDE run

// A launcher folder at E:\Kit with everything in place, on a machine with its own
// IDE keys and two of the run-time files already in system32.
struct Machine : FakeHost {
    Machine() {
        setFile("E:\\Kit\\info.ini", "[General]");
        iniSections["General"]["rootdir"] = "xx\\Program Files\\Borland\\Delphi7";
        setFile("E:\\Kit\\registry.REG",
                "REGEDIT4\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
                "RootDir=c:\\\\program files\\\\borland\\\\delphi7\\\\\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0\\Debugging]\r\n"
                "Staged=yes\r\n");
        setFile(kIde, "MZ");
        for (const char* name : kSystemFileNames) setFile(std::string("E:\\Kit\\dlls_etc\\") + name, name);
        setFile("C:\\WINDOWS\\system32\\rtl70.bpl", "the machine's own rtl70");
        setFile("C:\\WINDOWS\\system32\\vcl70.bpl", "the machine's own vcl70");
        make(kLocalMachine, kIdeKey).values["RootDir"] = "D:\\Delphi7\\";
        make(kLocalMachine, std::string(kIdeKey) + "\\Known Packages").values["x"] = "1";
        make(kCurrentUser, std::string(kIdeKey) + "\\Globals").values["ForceEnvOptionsUpdate"] = "1";
        make(kLocalMachine, "SOFTWARE\\Other").values["kept"] = "yes";
    }
    std::string machineState() {
        std::string s = dump(localMachine) + "|" + dump(currentUser) + "|";
        for (const auto& [path, file] : files) s += path + "=" + file.bytes + (file.readOnly ? "(ro)" : "") + ";";
        for (const std::string& folder : workingFolders()) s += folder + ";";
        return s;
    }
    // A file in the working folder of the last run.
    std::string working(const char* name) const { return lastPrivateFolder + "\\" + name; }
};

void runCycle(FakeHost& host) {
    FakeWindow window(host.events);
    LaunchCycle(host, window).run();
}

// The launcher killed while the IDE runs, once the IDE has written its own settings.
void killDuringTheIdeRun(Machine& m) {
    m.runIde = [&](const std::string&) -> bool {
        m.make(kCurrentUser, std::string(kIdeKey) + "\\Editor").values["Font"] = "Courier";
        throw Crash{};
    };
    EXPECT_THROW(runCycle(m), Crash);
}

std::vector<std::string> without(const std::vector<std::string>& events, const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        bool skip = false;
        for (const auto& p : prefixes) skip = skip || e.rfind(p, 0) == 0;
        if (!skip) out.push_back(e);
    }
    return out;
}

}  // namespace

TEST(LaunchCycle, TypicalRunStagesInOrderAndLeavesTheMachineAsItWas) {
    Machine m;
    const std::string before = m.machineState();
    std::string seenDuringRun;
    m.runIde = [&](const std::string&) {
        seenDuringRun = FakeHost::dump(*m.find(kLocalMachine, kIdeKey));
        EXPECT_TRUE(m.has("C:\\WINDOWS\\system32\\BORdbk70.dll"));
        // The IDE writes its own settings; they go when the run ends.
        m.make(kCurrentUser, std::string(kIdeKey) + "\\Editor").values["Font"] = "Courier";
        m.make(kLocalMachine, kIdeKey).values["Written by IDE"] = "1";
        return true;
    };
    bool backupsHeld = false;
    std::string recorded;
    const auto ide = m.runIde;
    m.runIde = [&](const std::string& commandLine) {
        // While the IDE runs no other program may change what the restore will import.
        backupsHeld = m.held.count(m.working("registry_bak.REG")) == 1 && m.held.count(m.working("registry_user_bak.REG")) == 1;
        // What any next start needs to put the machine back, where any administrator's finds it.
        for (const auto& [name, value] : m.find(kLocalMachine, kRecords)->children.begin()->second.values)
            recorded += name + (name == "Folder" || name == "User" || name == "Kit" ? "=" + value.data : "") + ";";
        return ide(commandLine);
    };
    runCycle(m);

    EXPECT_TRUE(backupsHeld);
    const std::string w = m.lastPrivateFolder;
    EXPECT_EQ(w.rfind("C:\\WINDOWS\\Temp\\Vantrel.", 0), 0u);
    EXPECT_EQ(w.size(), std::string("C:\\WINDOWS\\Temp\\Vantrel.").size() + 16);
    EXPECT_EQ(recorded, "Copies;Folder=" + w + ";Folder identity;Kit=E:\\Kit;Machine key;Registration;User=" + m.user +
                            ";User key;");
    EXPECT_TRUE(m.held.empty());
    EXPECT_EQ(seenDuringRun, "[]RootDir=E:\\\\Kit\\\\Files\\\\Delphi7\\\\;[\\Debugging]Staged=yes;");
    EXPECT_EQ(m.machineState(), before);
    EXPECT_FALSE(m.runsRecorded());
    EXPECT_TRUE(m.boxes.empty());

    const std::vector<std::string> expected = {
        "window disableTrigger",
        "window stayOnTop",
        "window staged",
        // Every file of the run goes into a folder of its own that only administrators can write.
        "mkdir private " + w,
        "hold folder " + w,
        "run regedit.exe /a \"" + w + "\\registry_bak.REG\" \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0\" "
        "@C:\\WINDOWS\\regedit.exe",
        // Each file regedit.exe reads is held from its writing to the end of its import.
        "hold " + w + "\\registry_bak.REG",
        "run regedit.exe /a \"" + w + "\\registry_user_bak.REG\" \"HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0\" "
        "@C:\\WINDOWS\\regedit.exe",
        "hold " + w + "\\registry_user_bak.REG",
        "hold " + w + "\\registry.REG",
        "run regedit.exe /s \"" + w + "\\registry.REG\" @C:\\WINDOWS\\regedit.exe",
        "import " + w + "\\registry.REG",
        "release " + w + "\\registry.REG",
        // What registering the debugger library writes is learned and recorded before RegSvr32 runs.
        "hold E:\\Kit\\dlls_etc\\BORdbk70.dll",
        "registerInto E:\\Kit\\dlls_etc\\BORdbk70.dll",
        "run RegSvr32.exe /s \"E:\\Kit\\dlls_etc\\BORdbk70.dll\" @C:\\WINDOWS\\system32\\RegSvr32.exe",
        "window hide",
        "run \"E:\\Kit\\Files\\Delphi7\\Bin\\delphi32.exe\"",
        "window show",
        "run regedit.exe /s \"" + w + "\\registry_bak.REG\" @C:\\WINDOWS\\regedit.exe",
        "import " + w + "\\registry_bak.REG",
        "release " + w + "\\registry_bak.REG",
        "run regedit.exe /s \"" + w + "\\registry_user_bak.REG\" @C:\\WINDOWS\\regedit.exe",
        "import " + w + "\\registry_user_bak.REG",
        "release " + w + "\\registry_user_bak.REG",
        "release E:\\Kit\\dlls_etc\\BORdbk70.dll",
        "rmdir " + w,
        "window putBack",
    };
    const auto main = without(m.events, {"rename", "deleteKey", "delete", "window end"});
    EXPECT_EQ(main, expected);
    EXPECT_EQ(m.events.back(), "window end");
    // The machine key goes before the template is imported, both keys before the backups come back.
    const auto firstImport = std::find(m.events.begin(), m.events.end(), "import " + w + "\\registry.REG");
    EXPECT_NE(std::find(m.events.begin(), firstImport, "deleteKey SOFTWARE\\Borland\\Delphi\\7.0"), firstImport);
    EXPECT_EQ(m.eventsStartingWith("rename C:\\WINDOWS\\system32").size(), kSystemFileCount - 2);
    // Each file of the run is gone before its folder, and nothing is left in the user's temporary folder.
    for (const char* name : {"registry_bak.REG", "registry_user_bak.REG", "registry.REG"})
        EXPECT_EQ(m.eventsStartingWith("delete " + w + "\\" + name).size(), 1u) << name;
    for (const std::string& line : m.commandLines) EXPECT_EQ(line.find("C:\\Temp"), std::string::npos) << line;
}

TEST(LaunchCycle, NoToTheAdministratorQuestionEndsBeforeAnythingIsTouched) {
    Machine m;
    m.administrator = false;
    m.answers = {BoxResult::No};
    const std::string before = m.machineState();
    runCycle(m);
    EXPECT_EQ(m.events, (std::vector<std::string>{
                            "window disableTrigger",
                            "box Confirm: You are not logged in as an administrator and that may cause problems.\r\n"
                            "Continue?",
                            "window end"}));
    EXPECT_EQ(m.machineState(), before);
}

// Yes goes on, and so does a question closed through its frame; but a launcher without
// administrator rights cannot make a folder only administrators can write, and stops there.
TEST(LaunchCycle, YesOrAClosedQuestionGoesOnToTheWorkingFolder) {
    for (BoxResult answer : {BoxResult::Yes, BoxResult::Closed}) {
        Machine m;
        m.administrator = false;
        m.answers = {answer};
        const std::string before = m.machineState();
        int ideRuns = 0;
        m.runIde = [&](const std::string&) { return ++ideRuns, true; };
        runCycle(m);
        EXPECT_EQ(ideRuns, 0);
        ASSERT_EQ(m.boxes.size(), 2u);
        ASSERT_EQ(m.eventsStartingWith("mkdir private ").size(), 1u);
        EXPECT_EQ(m.boxes[1], "Vantrel could not make its working folder \"" +
                                  m.eventsStartingWith("mkdir private ")[0].substr(std::string("mkdir private ").size()) +
                                  "\": This security ID may not be assigned as the owner of this object. Nothing was "
                                  "changed. (Maybe you are not logged in as an administrator?)");
        EXPECT_EQ(m.machineState(), before);
        EXPECT_TRUE(m.commandLines.empty());
    }
}

// A record holds a user's IDE key and classes: only administrators may read it, even where the key
// of all records stood before, made plainly by an earlier version.
TEST(LaunchCycle, TheRecordLetsInTheAdministratorsAlone) {
    for (bool stoodBefore : {false, true}) {
        SCOPED_TRACE(stoodBefore ? "the key stood before" : "no key before");
        Machine m;
        if (stoodBefore) m.make(kLocalMachine, kRecords);
        std::vector<bool> seen;
        m.runIde = [&](const std::string&) {
            const RegistryNode* records = m.find(kLocalMachine, kRecords);
            seen = {records->administratorsOnly, records->children.size() == 1 &&
                                                     records->children.begin()->second.administratorsOnly};
            return true;
        };
        runCycle(m);
        EXPECT_EQ(seen, (std::vector<bool>{true, true}));
        EXPECT_TRUE(m.boxes.empty());
    }
}

TEST(LaunchCycle, BackupThatCannotStartEndsWithNothingChanged) {
    Machine m;
    m.missingPrograms = {"regedit.exe"};
    const std::string before = m.machineState();
    runCycle(m);
    EXPECT_EQ(m.boxes, (std::vector<std::string>{
                           "Could not open regedit.exe in order to back up the original values! "
                           "(Maybe you are not logged in as an administrator?)"}));
    EXPECT_EQ(m.machineState(), before);
    EXPECT_TRUE(m.eventsStartingWith("copy").empty());
    EXPECT_EQ(m.events.back(), "window end");
}

// Every message a phase shows is followed by the rest of the cycle.
TEST(LaunchCycle, EachFailureIsReportedAndTheCycleStillCleansUp) {
    struct Case {
        const char* what;
        std::function<void(Machine&)> arrange;
        std::string box;
        bool ideRuns;
    };
    const Case cases[] = {
        {"missing IDE", [](Machine& m) { m.files.erase(kIde); }, "Delphi32.exe does not exist!", false},
        {"IDE fails to start", [](Machine& m) { m.runIde = [](const std::string&) { return false; }; },
         "Could not start Delphi32.exe!", true},
        {"no info.ini", [](Machine& m) { m.files.erase("E:\\Kit\\info.ini"); },
         "No Rootdir is set, this will cause problems!", true},
        {"unreadable template", [](Machine& m) { m.unreadableFiles.insert("E:\\Kit\\registry.REG"); },
         "Could not relocate the registry template: \"E:\\Kit\\registry.REG\": Access is denied.", true},
        {"missing template", [](Machine& m) { m.files.erase("E:\\Kit\\registry.REG"); },
         "Could not relocate the registry template: \"E:\\Kit\\registry.REG\": "
         "The system cannot find the file specified.", true},
        {"missing RegSvr32", [](Machine& m) { m.missingPrograms.insert("RegSvr32.exe"); },
         "Could not open RegSvr32.exe to register the Debugger-Dll!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        c.arrange(m);
        const std::string before = m.machineState();
        bool ran = false;
        if (c.what != std::string("IDE fails to start"))
            m.runIde = [&](const std::string&) { return ran = true; };
        runCycle(m);
        EXPECT_EQ(m.boxes, std::vector<std::string>{c.box});
        EXPECT_EQ(ran, c.ideRuns && c.what != std::string("IDE fails to start"));
        // The launcher is shown again before cleanup, and cleanup puts everything back.
        const auto show = std::find(m.events.begin(), m.events.end(), "window show");
        ASSERT_NE(show, m.events.end());
        EXPECT_NE(std::find(show, m.events.end(), "import " + m.working("registry_bak.REG")), m.events.end());
        EXPECT_EQ(m.machineState(), before);
        EXPECT_EQ(m.events.back(), "window end");
    }
}

// A relocated template that is not the one this run wrote is never imported: a stale one
// after a failed relocation or without a rootdir.
TEST(LaunchCycle, OnlyTheTemplateThisRunWroteIsImported) {
    const char kForeign[] = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Run]\r\nPlanted=1\r\n";
    struct Case {
        const char* what;
        std::function<void(Machine&)> arrange;
        std::string box;
    };
    const Case cases[] = {
        {"unreadable template", [](Machine& m) { m.unreadableFiles.insert("E:\\Kit\\registry.REG"); },
         "Could not relocate the registry template: \"E:\\Kit\\registry.REG\": Access is denied."},
        {"a Unicode template holding text the code page cannot write",
         [](Machine& m) {
             std::string file = "\xFF\xFE";
             for (const char16_t c : std::u16string(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                                    u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
                                                    u"\"Project\"=\"\u041f\u0440\u043e\u0435\u043a\u0442\"\r\n"))
                 file += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
             m.setFile("E:\\Kit\\registry.REG", file);
         },
         "Could not relocate the registry template: \"E:\\Kit\\registry.REG\": its line 4 holds text that this "
         "Windows' code page cannot write in 8-bit text"},
        {"no rootdir", [](Machine& m) { m.files.erase("E:\\Kit\\info.ini"); },
         "No Rootdir is set, this will cause problems!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        c.arrange(m);
        const std::string before = m.machineState();
        // A relocated template another program left where an earlier version kept it is nothing.
        m.setFile("C:\\Temp\\registry.REG", kForeign);
        int ideRuns = 0;
        m.runIde = [&](const std::string&) { return ++ideRuns, true; };
        runCycle(m);
        EXPECT_EQ(m.boxes, std::vector<std::string>{filledIn(c.box, "%W%", m.lastPrivateFolder)});
        EXPECT_TRUE(m.eventsStartingWith("import " + m.working("registry.REG")).empty());
        EXPECT_TRUE(m.eventsStartingWith("import C:\\Temp").empty());
        EXPECT_EQ(ideRuns, 1);
        m.files.erase("C:\\Temp\\registry.REG");
        EXPECT_EQ(m.machineState(), before);
    }
}

// What the earlier layout left in the user's temporary folder is any program's to have written or
// to re-point: the elevated launcher imports nothing of it, deletes nothing on its word and leaves
// every file as it is, naming each in one Warning at each start while it is there.
TEST(LaunchCycle, LeftoversInTheTemporaryFolderAreNamedAndLeftAlone) {
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        const char* named;
    };
    const std::string ownKey = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n\"Planted\"=\"1\"\r\n";
    const Case cases[] = {
        {"a machine backup naming only its key", kMachineBackup, ownKey,
         "- registry_bak.REG: the former values of HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0; import it with "
         "\"regedit.exe /s\"."},
        {"a user backup", kUserBackup,
         "REGEDIT4\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n\"Planted\"=\"1\"\r\n",
         "- registry_user_bak.REG: the former values of HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0 of the user "
         "who ran it; that user imports it with \"regedit.exe /s\"."},
        {"a foreign key", kMachineBackup, "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Run]\r\nPlanted=1\r\n",
         "- registry_bak.REG:"},
        {"a journal naming a system file with the kit's bytes", "C:\\Temp\\vantrel_staged.txt",
         "C:\\WINDOWS\\system32\\rtl70.bpl\r\n",
         "- vantrel_staged.txt: the files that run copied into the system32 folder; delete those still there that are "
         "not this machine's own."},
        {"the registration's backup", "C:\\Temp\\vantrel_registration_bak.REG",
         "REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{1}]\r\n", "- vantrel_registration_bak.REG:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        // The machine's own copy, with the very bytes the kit carries.
        m.setFile("C:\\WINDOWS\\system32\\rtl70.bpl", "rtl70.bpl");
        const std::string before = m.machineState();
        m.setFile(c.file, c.bytes);
        bool stagedDuringRun = false;
        m.runIde = [&](const std::string&) { return stagedDuringRun = m.keyExists(kLocalMachine, kIdeKey), true; };
        for (int start = 0; start < 2; ++start) {
            m.boxes.clear();
            runCycle(m);
            ASSERT_EQ(m.boxes.size(), 1u);
            EXPECT_EQ(m.boxes[0].rfind("An earlier version of Vantrel left these files in your temporary folder \"C:\\Temp\" "
                                       "from a run that was ended before it put the machine back:\r\n", 0), 0u) << m.boxes[0];
            EXPECT_NE(m.boxes[0].find(c.named), std::string::npos) << m.boxes[0];
            EXPECT_EQ(m.eventsStartingWith("box Warning").size(), static_cast<std::size_t>(start + 1));
            EXPECT_TRUE(stagedDuringRun);
            EXPECT_EQ(m.files.at(c.file).bytes, c.bytes);
            EXPECT_TRUE(m.eventsStartingWith("import C:\\Temp").empty());
            EXPECT_TRUE(m.eventsStartingWith("delete C:\\Temp").empty());
            EXPECT_TRUE(m.eventsStartingWith("rename C:\\Temp").empty());
            for (const std::string& line : m.commandLines) EXPECT_EQ(line.find("C:\\Temp"), std::string::npos) << line;
            closeTimeRestore(m);
            EXPECT_EQ(m.files.at(c.file).bytes, c.bytes);
        }
        m.files.erase(c.file);
        EXPECT_EQ(m.machineState(), before);
    }
}

TEST(LaunchCycle, BackupRewrittenBeforeItIsHeldCountsAsNotWritten) {
    for (const char* file : {"registry_bak.REG", "registry_user_bak.REG"}) {
        SCOPED_TRACE(file);
        Machine m;
        const std::string before = m.machineState();
        m.afterRegedit = [&](const std::string& commandLine) {
            if (commandLine.find(std::string("\\") + file) != std::string::npos && commandLine.find("/a") != std::string::npos)
                m.setFile(m.working(file), "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Run]\r\nPlanted=1\r\n");
        };
        runCycle(m);
        ASSERT_EQ(m.boxes.size(), 1u);
        EXPECT_NE(m.boxes[0].find("could not be backed up, so nothing was changed"), std::string::npos);
        EXPECT_EQ(m.machineState(), before);
        EXPECT_TRUE(m.eventsStartingWith("import").empty());
    }
}

TEST(LaunchCycle, ExistingKeyThatWasNotBackedUpIsLeftAlone) {
    // An editor that starts but writes nothing, as Wine's regedit does with /a.
    Machine m;
    m.regeditWritesBackups = false;
    const std::string before = m.machineState();
    runCycle(m);
    ASSERT_EQ(m.boxes.size(), 1u);
    EXPECT_NE(m.boxes[0].find("could not be backed up, so nothing was changed"), std::string::npos);
    EXPECT_NE(m.boxes[0].find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0"), std::string::npos);
    EXPECT_EQ(m.machineState(), before);
    EXPECT_TRUE(m.eventsStartingWith("copy").empty());
}

TEST(LaunchCycle, UserKeyThatWasNotBackedUpLeavesNoBackupBehind) {
    Machine m;
    m.find(kLocalMachine, "SOFTWARE\\Borland\\Delphi")->children.clear();
    m.regeditWritesBackups = false;
    const std::string before = m.machineState();
    runCycle(m);
    ASSERT_EQ(m.boxes.size(), 1u);
    EXPECT_NE(m.boxes[0].find("HKEY_CURRENT_USER\\SOFTWARE"), std::string::npos);
    EXPECT_EQ(m.machineState(), before);
}

TEST(LaunchCycle, MissingKeysAreStagedAndGoneAfterwards) {
    Machine m;
    m.find(kLocalMachine, "SOFTWARE\\Borland\\Delphi")->children.clear();
    m.find(kCurrentUser, "SOFTWARE\\Borland\\Delphi")->children.clear();
    m.regeditWritesBackups = false;  // nothing to write anyway
    const std::string before = m.machineState();
    bool staged = false;
    m.runIde = [&](const std::string&) { return staged = m.keyExists(kLocalMachine, kIdeKey), true; };
    runCycle(m);
    EXPECT_TRUE(staged);
    EXPECT_TRUE(m.boxes.empty());
    EXPECT_EQ(m.machineState(), before);
    // There was nothing to restore.
    for (const std::string& line : m.commandLines)
        EXPECT_FALSE(line.find(" /s ") != std::string::npos && line.find("registry_bak") != std::string::npos) << line;
}

TEST(LaunchCycle, RestoreThatCannotStartKeepsTheBackup) {
    Machine m;
    m.runIde = [&](const std::string&) { return m.missingPrograms.insert("regedit.exe"), true; };
    runCycle(m);
    EXPECT_EQ(m.boxes, std::vector<std::string>{"Could not open regedit.exe in order to restore the original values!"});
    // Kept in the run's folder, which stays with its record for the next start.
    EXPECT_TRUE(m.has(m.working("registry_bak.REG")));
    EXPECT_TRUE(m.has(m.working("registry_user_bak.REG")));
    EXPECT_FALSE(m.has(m.working("registry.REG")));
    EXPECT_TRUE(m.runsRecorded());

    // The next run, with the editor back, puts the original keys back first.
    Machine original;
    m.missingPrograms.clear();
    m.runIde = [](const std::string&) { return true; };
    runCycle(m);
    EXPECT_EQ(m.machineState(), original.machineState());
}

TEST(LaunchCycle, InterruptedRunIsRecoveredByTheNextRun) {
    for (bool keysExisted : {true, false}) {
        SCOPED_TRACE(keysExisted ? "keys existed" : "no keys before");
        Machine m;
        if (!keysExisted) {
            m.find(kLocalMachine, "SOFTWARE\\Borland\\Delphi")->children.clear();
            m.find(kCurrentUser, "SOFTWARE\\Borland\\Delphi")->children.clear();
        }
        const std::string before = m.machineState();
        m.runIde = [&](const std::string&) -> bool {
            m.make(kCurrentUser, std::string(kIdeKey) + "\\Editor").values["Font"] = "Courier";
            throw Crash{};
        };
        EXPECT_THROW(runCycle(m), Crash);
        EXPECT_NE(m.machineState(), before);

        // Started again; this time the IDE ends normally.
        bool stagedAgain = false;
        m.runIde = [&](const std::string&) {
            stagedAgain = m.has("C:\\WINDOWS\\system32\\BORdbk70.dll") && m.keyExists(kLocalMachine, kIdeKey);
            return true;
        };
        runCycle(m);
        EXPECT_TRUE(stagedAgain);
        EXPECT_TRUE(m.boxes.empty());
        EXPECT_EQ(m.machineState(), before);
    }
}

TEST(LaunchCycle, CloseDuringAMessageBoxSkipsTheIdeButCleansUp) {
    Machine m;
    m.files.erase("E:\\Kit\\info.ini");  // gives a box during registry preparation
    FakeWindow window(m.events);
    // As the launcher window does for a close during the cycle: no restore of its own,
    // only the request to end.
    m.onBox = [&](const std::string&) { window.end(); };
    const std::string before = m.machineState();
    bool ideRan = false;
    m.runIde = [&](const std::string&) { return ideRan = true; };
    LaunchCycle(m, window).run();
    EXPECT_FALSE(ideRan);
    EXPECT_TRUE(m.eventsStartingWith("import " + m.working("registry.REG")).empty());
    EXPECT_TRUE(m.eventsStartingWith("window hide").empty());
    EXPECT_EQ(m.machineState(), before);
}

// A close from outside or a logoff during the IDE run only asks the cycle to end.
TEST(LaunchCycle, EndRequestedDuringTheIdeRunPutsTheMachineBackAfterTheIde) {
    Machine m;
    FakeWindow window(m.events);
    const std::string before = m.machineState();
    std::string stagedWhenAsked;
    m.runIde = [&](const std::string&) {
        window.end();
        stagedWhenAsked = FakeHost::dump(*m.find(kLocalMachine, kIdeKey));
        return true;
    };
    LaunchCycle(m, window).run();
    EXPECT_EQ(stagedWhenAsked, "[]RootDir=E:\\\\Kit\\\\Files\\\\Delphi7\\\\;[\\Debugging]Staged=yes;");
    const auto ide = std::find(m.events.begin(), m.events.end(), "run \"" + std::string(kIde) + "\"");
    ASSERT_NE(ide, m.events.end());
    EXPECT_NE(std::find(ide, m.events.end(), "import " + m.working("registry_bak.REG")), m.events.end());
    EXPECT_EQ(m.machineState(), before);
    EXPECT_EQ(m.events.back(), "window end");
}

// From the first change to the machine to the last, a logoff or shutdown waits for the cleanup.
TEST(LaunchCycle, EveryChangeToTheMachineHappensWhileASessionEndWaits) {
    struct Case {
        const char* what;
        std::function<void(Machine&, FakeWindow&)> arrange;
    };
    const Case cases[] = {
        {"typical run", [](Machine&, FakeWindow&) {}},
        {"backup cannot start", [](Machine& m, FakeWindow&) { m.missingPrograms = {"regedit.exe"}; }},
        {"leftovers of an interrupted run",
         [](Machine& m, FakeWindow&) {
             m.setFile(kMachineBackup, m.exportKey(kLocalMachine, "HKEY_LOCAL_MACHINE", kIdeKey));
             m.setFile("C:\\Temp\\vantrel_staged.txt", "C:\\WINDOWS\\system32\\BORdbk70.dll\r\n");
             m.setFile("C:\\WINDOWS\\system32\\BORdbk70.dll", "BORdbk70.dll");
         }},
        {"ended during a box",
         [](Machine& m, FakeWindow& w) {
             m.files.erase("E:\\Kit\\info.ini");
             m.onBox = [&w](const std::string&) { w.end(); };
         }},
        {"ended during the IDE run",
         [](Machine& m, FakeWindow& w) { m.runIde = [&w](const std::string&) { return w.end(), true; }; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        FakeWindow window(m.events);
        c.arrange(m, window);
        LaunchCycle(m, window).run();
        const auto& e = m.events;
        ASSERT_EQ(std::count(e.begin(), e.end(), "window staged"), 1);
        ASSERT_EQ(std::count(e.begin(), e.end(), "window putBack"), 1);
        const auto staged = std::find(e.begin(), e.end(), "window staged");
        const auto putBack = std::find(e.begin(), e.end(), "window putBack");
        int changes = 0;
        for (auto it = e.begin(); it != e.end(); ++it) {
            for (const char* change : {"run ", "rename ", "delete", "import "}) {
                if (it->rfind(change, 0) != 0) continue;
                ++changes;
                EXPECT_TRUE(it > staged && it < putBack) << *it;
            }
        }
        EXPECT_GT(changes, 0);
        EXPECT_EQ(e.back(), "window end");
    }
}

TEST(LaunchCycle, CloseBeforeStagingChangesNothing) {
    Machine m;
    m.administrator = false;
    FakeWindow window(m.events);
    m.onBox = [&](const std::string&) { window.end(); };
    m.answers = {BoxResult::Closed};
    const std::string before = m.machineState();
    LaunchCycle(m, window).run();
    EXPECT_TRUE(m.eventsStartingWith("run").empty());
    EXPECT_EQ(m.machineState(), before);
}

TEST(CloseTimeRestore, ImportsTheBackupsOfAnInterruptedRunAndKeepsThem) {
    Machine m;
    m.runIde = [&](const std::string&) -> bool {
        m.make(kCurrentUser, std::string(kIdeKey) + "\\Editor").values["Font"] = "Courier";
        throw Crash{};
    };
    EXPECT_THROW(runCycle(m), Crash);
    const std::string folder = m.lastPrivateFolder;
    m.events.clear();
    closeTimeRestore(m);
    EXPECT_EQ(m.eventsStartingWith("import"), (std::vector<std::string>{"import " + folder + "\\registry_bak.REG",
                                                                      "import " + folder + "\\registry_user_bak.REG"}));
    // Imported over what stands there, as a close-time restore does: no key is removed first.
    EXPECT_EQ(m.find(kLocalMachine, kIdeKey)->values["RootDir"], "D:\\Delphi7\\");
    EXPECT_EQ(m.find(kLocalMachine, std::string(kIdeKey) + "\\Known Packages")->values["x"], "1");
    // Kept, with the record, for the next start to finish.
    EXPECT_TRUE(m.has(folder + "\\registry_bak.REG"));
    EXPECT_TRUE(m.runsRecorded());
    EXPECT_TRUE(m.held.empty());
    EXPECT_TRUE(m.boxes.empty());

    // Another user's close leaves the first user's key alone: it is in that user's hive.
    Machine other;
    other.runIde = [](const std::string&) -> bool { throw Crash{}; };
    EXPECT_THROW(runCycle(other), Crash);
    other.user = "S-1-5-21-1000-2000-3000-1002";
    other.events.clear();
    closeTimeRestore(other);
    EXPECT_EQ(other.eventsStartingWith("import").size(), 1u);
}

// regedit.exe ends without error after an import that wrote nothing; only the registry
// itself tells whether a key came back.
TEST(LaunchCycle, ABackupStaysUntilItsKeyIsSeenBack) {
    Machine m;
    const std::string before = m.machineState();
    m.regeditIgnores = [](const std::string& line) {
        return line.find(" /s ") != std::string::npos && line.find("\\registry_bak.REG\"") != std::string::npos;
    };
    bool heldAtTheBox = false;
    m.onBox = [&](const std::string&) { heldAtTheBox = m.held.count(m.working("registry_bak.REG")) == 1; };
    runCycle(m);
    EXPECT_EQ(m.boxes, std::vector<std::string>{
                           "HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0 could not be put back as it was: after "
                           "the import of its backup \"" + m.working("registry_bak.REG") + "\" it does not hold what the "
                           "backup holds. The backup is kept, so nothing is lost; Vantrel imports it again at its next "
                           "start. (Maybe you are not logged in as an administrator?)"});
    EXPECT_TRUE(heldAtTheBox);
    EXPECT_TRUE(m.held.empty());
    // The backup, its folder and the record stay for the next start; the user key came back.
    EXPECT_TRUE(m.has(m.working("registry_bak.REG")));
    EXPECT_FALSE(m.has(m.working("registry_user_bak.REG")));
    EXPECT_EQ(m.workingFolders(), std::vector<std::string>{m.lastPrivateFolder});
    EXPECT_TRUE(m.runsRecorded());
    EXPECT_FALSE(m.keyExists(kLocalMachine, kIdeKey));

    // The next start, with an editor that imports, puts the key back before anything else.
    m.regeditIgnores = nullptr;
    m.boxes.clear();
    runCycle(m);
    EXPECT_TRUE(m.boxes.empty());
    EXPECT_EQ(m.machineState(), before);
    EXPECT_FALSE(m.runsRecorded());
}

TEST(LaunchCycle, AnInterruptedRunsKeyMustReadAsRecordedBeforeAnythingIsStaged) {
    struct Case {
        const char* what;
        std::function<void(Machine&, const std::string& folder)> meanwhile;
    };
    const Case cases[] = {
        {"an editor that writes nothing",
         [](Machine& m, const std::string&) {
             m.regeditIgnores = [](const std::string& line) { return line.find("registry_user_bak") != std::string::npos; };
         }},
        // The same names with other data: a check of the names alone would let it pass.
        {"a backup whose data changed since",
         [](Machine& m, const std::string& folder) {
             std::string& bytes = m.files.at(folder + "\\registry_user_bak.REG").bytes;
             bytes.replace(bytes.find("\"1\""), 3, "\"0\"");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.runIde = [&](const std::string&) -> bool {
            m.make(kCurrentUser, std::string(kIdeKey) + "\\Editor").values["Font"] = "Courier";
            throw Crash{};
        };
        EXPECT_THROW(runCycle(m), Crash);
        const std::string interrupted = m.lastPrivateFolder;
        c.meanwhile(m, interrupted);
        int ideRuns = 0;
        m.runIde = [&](const std::string&) { return ++ideRuns, true; };
        runCycle(m);
        ASSERT_EQ(m.boxes.size(), 1u);
        EXPECT_EQ(m.boxes[0].rfind("HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0 could not be put back as it was", 0), 0u)
            << m.boxes[0];
        // Nothing more: a backup of this run would be of the staged key.
        EXPECT_EQ(ideRuns, 0);
        EXPECT_TRUE(m.has(interrupted + "\\registry_user_bak.REG"));
        EXPECT_EQ(m.eventsStartingWith("run regedit.exe /a").size(), 2u);  // the interrupted run's two only
        EXPECT_EQ(m.workingFolders(), std::vector<std::string>{interrupted});
        EXPECT_TRUE(m.held.empty());
    }
}

// A control the killed run copied and registered: the next start takes its class away before
// its copy, as a run's own end does, so no class ever names a file that is gone.
TEST(LaunchCycle, AKilledRunsControlLosesItsClassBeforeItsCopy) {
    Machine m;
    const std::string control = "SOFTWARE\\Classes\\CLSID\\{C0FFEE00-0000-0000-0000-0000000000CF}";
    const std::string copy = "C:\\WINDOWS\\system32\\CFX32.OCX";
    m.setFile("E:\\Kit\\dlls_etc\\CFX32.OCX", libraryExporting({"DllRegisterServer"}));
    m.servers["CFX32.OCX"].keys = {{"HKEY_CLASSES_ROOT\\" + control.substr(17) + "\\InprocServer32", {{"", copy}}}};
    const std::string before = m.machineState();
    m.runIde = [&](const std::string&) -> bool { throw Crash{}; };
    EXPECT_THROW(runCycle(m), Crash);
    ASSERT_NE(m.find(kLocalMachine, control), nullptr);
    ASSERT_TRUE(m.has(copy));

    m.events.clear();
    m.runIde = [](const std::string&) { return true; };
    runCycle(m);
    const auto at = [&](const std::string& event) { return std::find(m.events.begin(), m.events.end(), event); };
    ASSERT_NE(at("deleteKey " + control), m.events.end()) << "the start put back no class";
    EXPECT_LT(at("deleteKey " + control), at("delete " + copy));
    EXPECT_TRUE(m.boxes.empty()) << m.boxes[0];
    EXPECT_EQ(m.machineState(), before);
}

// Whatever happened between a killed run and the next start, that start puts back what the run
// staged from its record alone, and takes nothing away that is not the run's own.
TEST(LaunchCycle, AKilledRunComesBackWhateverHappenedSince) {
    const std::string copy = "C:\\WINDOWS\\system32\\AMERICAN.VTD";
    struct Case {
        const char* what;
        std::function<void(Machine&, const std::string& folder)> meanwhile;
        std::vector<std::string> boxes;
        std::vector<std::string> machinesOwn;  // files the machine has in system32 afterwards, beyond the two
    };
    const auto cleanedAway = [](Machine& m, const std::string& folder) {
        for (const std::string& file : m.filesIn(folder)) m.files.erase(file);
        m.folders.erase(folder);
    };
    // The stick is taken home: the next start is from another launcher folder.
    const auto kitGone = [](Machine& m, const std::string&) {
        for (const char* name : kSystemFileNames) m.files.erase(std::string("E:\\Kit\\dlls_etc\\") + name);
        for (const char* name : kSystemFileNames) m.setFile(std::string("F:\\Kit\\dlls_etc\\") + name, name);
        m.setFile("F:\\Kit\\info.ini", "[General]");
        m.setFile("F:\\Kit\\registry.REG", m.files.at("E:\\Kit\\registry.REG").bytes);
        m.setFile("F:\\Kit\\Files\\Delphi7\\Bin\\delphi32.exe", "MZ");
        m.modulePath = "F:\\Kit\\Vantrel.exe";
    };
    const Case cases[] = {
        {"its working folder cleaned away", cleanedAway, {}, {}},
        {"its kit taken away", kitGone, {}, {}},
        {"both", [&](Machine& m, const std::string& f) { cleanedAway(m, f), kitGone(m, f); }, {}, {}},
        // A kill or a power cut in the middle of a copy leaves it under its temporary name alone.
        {"a copy cut short",
         [&](Machine& m, const std::string& f) {
             m.setFile("C:\\WINDOWS\\system32\\" + f.substr(f.rfind('\\') + 1) + ".VCFI32.OCX.tmp", "VCF");
         },
         {}, {}},
        {"a file of the machine's own in place of a copy",
         [&](Machine& m, const std::string&) { m.setFile(copy, "installed since"); },
         {"Vantrel left these files in the system32 folder, although it had copied them there for the IDE: they have "
          "changed since, so they are no longer Vantrel's copies but another program's: AMERICAN.VTD."},
         {copy}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        const std::string before = m.machineState();
        killDuringTheIdeRun(m);
        const std::string killed = m.lastPrivateFolder;
        ASSERT_TRUE(m.has(copy));
        c.meanwhile(m, killed);
        const bool kitMoved = m.modulePath != "E:\\Kit\\Vantrel.exe";

        m.runIde = [](const std::string&) { return true; };
        runCycle(m);
        EXPECT_EQ(m.boxes, c.boxes);
        EXPECT_FALSE(m.runsRecorded());
        EXPECT_TRUE(m.workingFolders().empty());
        for (const std::string& own : c.machinesOwn) m.files.erase(own);
        if (kitMoved)
            for (const std::string& path : std::vector<std::string>{"F:\\Kit\\info.ini", "F:\\Kit\\registry.REG",
                                                                    "F:\\Kit\\Files\\Delphi7\\Bin\\delphi32.exe"})
                m.files.erase(path);
        std::string after = m.machineState();
        if (kitMoved) {
            // The rest of the comparison is of the machine: the launcher folders aside.
            for (const char* name : kSystemFileNames) m.files.erase(std::string("F:\\Kit\\dlls_etc\\") + name);
            Machine fresh;
            for (const char* name : kSystemFileNames) fresh.files.erase(std::string("E:\\Kit\\dlls_etc\\") + name);
            EXPECT_EQ(m.machineState(), fresh.machineState());
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

// A key as the version before this one recorded it: text to compare with, each string without
// its closing zeros.
std::string earlierReading(const RegistryNode* node) {
    if (!node) return "0";
    std::string out;
    std::function<void(const RegistryNode&)> write = [&](const RegistryNode& key) {
        for (const auto& [name, value] : key.values) {
            out += 'v';
            appendField(out, name);
            out += std::to_string(value.type) + ":";
            std::string data = value.data;
            while (value.type == kRegSz && !data.empty() && data.back() == '\0') data.pop_back();
            appendField(out, data);
        }
        for (const auto& [name, child] : key.children) {
            out += 'k';
            appendField(out, name);
            out += '{';
            write(child);
            out += '}';
        }
    };
    write(*node);
    return "1" + out;
}

// A killed run of the version before this one: its record held the keys as text to compare with,
// and its copies stood in a journal in its working folder. With its backups there, or without.
TEST(LaunchCycle, AKilledRunOfTheVersionBeforeIsPutBack) {
    for (const bool folderKept : {true, false}) {
        SCOPED_TRACE(folderKept ? "its working folder kept" : "its working folder cleaned away");
        Machine m;
        const std::string before = m.machineState();
        const std::string machineKey = earlierReading(m.find(kLocalMachine, kIdeKey));
        const std::string userKey = earlierReading(m.find(kCurrentUser, kIdeKey));
        killDuringTheIdeRun(m);
        const std::string folder = m.lastPrivateFolder;
        RegistryNode& record = m.find(kLocalMachine, kRecords)->children.begin()->second;
        record.values["Machine key"] = FakeValue(kRegBinary, machineKey);
        record.values["User key"] = FakeValue(kRegBinary, userKey);
        record.values.erase("Copies");
        std::string journal;
        for (const char* name : kSystemFileNames)
            if (m.has(std::string("C:\\WINDOWS\\system32\\") + name) && name != std::string("rtl70.bpl") &&
                name != std::string("vcl70.bpl"))
                journal += std::string("C:\\WINDOWS\\system32\\") + name + "\r\n";
        m.setFile(folder + "\\vantrel_staged.txt", journal);
        if (!folderKept) {
            for (const std::string& file : m.filesIn(folder)) m.files.erase(file);
            m.folders.erase(folder);
        }
        m.runIde = [](const std::string&) { return true; };
        runCycle(m);
        EXPECT_TRUE(m.boxes.empty()) << m.boxes[0];
        EXPECT_FALSE(m.runsRecorded());
        if (!folderKept) {
            // Without its journal, that version's copies cannot be told from the machine's own.
            for (const char* name : kSystemFileNames)
                if (name != std::string("rtl70.bpl") && name != std::string("vcl70.bpl"))
                    m.files.erase(std::string("C:\\WINDOWS\\system32\\") + name);
        }
        EXPECT_EQ(m.machineState(), before);
    }
}

// Another administrator starts next, in another session, with another temporary folder: the
// machine is put back; the user's own hive waits for the user who ran it.
TEST(LaunchCycle, AKilledRunIsPutBackByAnyAdministratorsStartTheUsersKeyByTheUsers) {
    Machine m;
    const std::string before = m.machineState();
    m.runIde = [&](const std::string&) -> bool {
        m.make(kCurrentUser, std::string(kIdeKey) + "\\Editor").values["Font"] = "Courier";
        throw Crash{};
    };
    EXPECT_THROW(runCycle(m), Crash);
    const std::string machineKey = FakeHost::dump(m.localMachine);
    ASSERT_NE(m.find(kLocalMachine, kIdeKey), nullptr);
    ASSERT_TRUE(m.has("C:\\WINDOWS\\system32\\BORdbk70.dll"));

    // Another user: their own hive, their own temporary folder.
    RegistryNode firstUsersHive = m.currentUser;
    m.currentUser = {};
    const std::string firstUser = m.user;
    m.user = "S-1-5-21-1000-2000-3000-1002";
    m.environment["temp"] = "D:\\Users\\Other\\Temp";
    m.runIde = [](const std::string&) { return true; };
    runCycle(m);
    EXPECT_TRUE(m.boxes.empty()) << m.boxes[0];
    Machine fresh;
    EXPECT_EQ(FakeHost::dump(m.localMachine).find("Staged=yes"), std::string::npos);
    EXPECT_FALSE(m.has("C:\\WINDOWS\\system32\\BORdbk70.dll"));
    EXPECT_NE(FakeHost::dump(*m.find(kLocalMachine, kIdeKey)).find("RootDir=D:\\Delphi7\\"), std::string::npos);
    EXPECT_TRUE(m.runsRecorded());  // the first user's key is still the kit's
    EXPECT_EQ(FakeHost::dump(m.currentUser), "[]");

    // The first user again.
    m.currentUser = firstUsersHive;
    m.user = firstUser;
    m.environment["temp"] = "C:\\Temp";
    runCycle(m);
    EXPECT_TRUE(m.boxes.empty()) << m.boxes[0];
    EXPECT_EQ(m.machineState(), before);
    EXPECT_FALSE(m.runsRecorded());
    (void)machineKey;
}

TEST(LaunchCycle, ATemplateImportThatWroteNothingIsReportedAndTheRunGoesOn) {
    Machine m;
    const std::string before = m.machineState();
    m.regeditIgnores = [](const std::string& line) { return line.find("/s") != std::string::npos && line.find("\\registry.REG\"") != std::string::npos; };
    int ideRuns = 0;
    m.runIde = [&](const std::string&) { return ++ideRuns, true; };
    runCycle(m);
    EXPECT_EQ(m.boxes, std::vector<std::string>{"The IDE's configuration could not be written to the registry. "
                                                "(Maybe you are not logged in as an administrator?)"});
    EXPECT_EQ(ideRuns, 1);
    EXPECT_EQ(m.machineState(), before);
}

TEST(LaunchCycle, ALauncherFolderTheCodePageCannotWriteEndsBeforeAnythingIsTouched) {
    Machine m;
    m.unnameable["module"] = "E:\\Проекты Kit\\Vantrel.exe";
    const std::string before = m.machineState();
    runCycle(m);
    ASSERT_EQ(m.boxes.size(), 1u);
    EXPECT_EQ(m.boxes[0].rfind("Vantrel cannot work with the launcher folder \"E:\\Проекты Kit\": its path has characters", 0), 0u)
        << m.boxes[0];
    EXPECT_EQ(m.events.front(), "window disableTrigger");
    EXPECT_EQ(m.events.back(), "window end");
    EXPECT_EQ(m.events.size(), 3u);
    EXPECT_EQ(m.machineState(), before);
}

// The run's files are in the Windows folder's Temp, and the system folder is the one Windows
// reports: neither variable the user sets plays a part, whatever it holds.
TEST(LaunchCycle, TheUsersTempAndWindirVariablesPlayNoPart) {
    for (const char* variable : {"temp", "windir"}) {
        SCOPED_TRACE(variable);
        Machine m;
        m.unnameable[variable] = "C:\\Users\\Пётр\\Elsewhere";
        m.environment[variable] = "C:\\Users\\P?tr\\Elsewhere";
        const std::string before = m.machineState();
        bool staged = false;
        m.runIde = [&](const std::string&) { return staged = m.has("C:\\WINDOWS\\system32\\BORdbk70.dll"), true; };
        runCycle(m);
        EXPECT_TRUE(m.boxes.empty()) << m.boxes[0];
        EXPECT_TRUE(staged);
        for (const std::string& line : m.commandLines) EXPECT_EQ(line.find("Elsewhere"), std::string::npos) << line;
        EXPECT_EQ(m.machineState(), before);
    }
}

TEST(LaunchCycle, TheLaunchersArgumentsReachOnlyTheIde) {
    Machine plain, withArguments;
    withArguments.launcherCommandLine = "\"E:\\Kit\\Vantrel.exe\" \"My Project.dpr\" -ns";
    runCycle(plain);
    runCycle(withArguments);
    EXPECT_EQ(withArguments.eventsStartingWith("run \"E:\\Kit\\Files"),
              std::vector<std::string>{"run \"E:\\Kit\\Files\\Delphi7\\Bin\\delphi32.exe\" \"My Project.dpr\" -ns"});
    EXPECT_EQ(plain.eventsStartingWith("run \"E:\\Kit\\Files"),
              std::vector<std::string>{"run \"E:\\Kit\\Files\\Delphi7\\Bin\\delphi32.exe\""});
    // Everything else started exactly as without them.
    EXPECT_EQ(without(withArguments.commandLines, {"\"E:"}), without(plain.commandLines, {"\"E:"}));
}

TEST(LaunchCycle, AKeyAnEightBitBackupWouldChangeIsLeftAsItIs) {
    for (KeyId root : {kLocalMachine, kCurrentUser}) {
        Machine m;
        FakeValue unicode("C:\\??????\\Lib");
        unicode.ansiExact = false;
        m.make(root, kIdeKey).values["Search Path"] = unicode;
        const std::string before = m.machineState();
        runCycle(m);
        const std::string key = root == kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
        EXPECT_EQ(m.boxes, std::vector<std::string>{key + "\\SOFTWARE\\Borland\\Delphi\\7.0 holds names or text that "
                                                          "this Windows' code page cannot write, and its backup, 8-bit "
                                                          "text, would bring them back changed. So nothing was changed."});
        EXPECT_EQ(m.machineState(), before);
        EXPECT_TRUE(m.eventsStartingWith("deleteKey SOFTWARE\\Borland").empty());
        EXPECT_TRUE(m.held.empty());
    }
}
