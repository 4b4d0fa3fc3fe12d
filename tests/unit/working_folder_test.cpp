// The working folder: made where only administrators can write, refused when it is not what it
// seems, and a recorded one used again only when it is the very folder its run made.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "launcher/launch_cycle.h"
#include "staging/working_folder.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const char kIdeKey[] = "SOFTWARE\\Borland\\Delphi\\7.0";

struct Crash {};

// A kit and a machine with its own IDE key and the run-time files.
struct Machine : FakeHost {
    Machine() {
        setFile("E:\\Kit\\info.ini", "[General]");
        iniSections["General"]["rootdir"] = "xx\\Program Files\\Borland\\Delphi7";
        iniSections["General"]["ispebuild"] = "1";  // the run-time files are the system files tests' concern
        setFile("E:\\Kit\\registry.REG", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
                                         "RootDir=c:\\\\program files\\\\borland\\\\delphi7\\\\\r\n");
        setFile("E:\\Kit\\Files\\Delphi7\\Bin\\delphi32.exe", "MZ");
        make(kLocalMachine, kIdeKey).values["RootDir"] = "D:\\Delphi7\\";
        make(kCurrentUser, std::string(kIdeKey) + "\\Globals").values["ForceEnvOptionsUpdate"] = "1";
    }
    std::string machineState() {
        std::string s = dump(localMachine) + "|" + dump(currentUser) + "|";
        for (const auto& [path, file] : files) s += path + "=" + file.bytes + ";";
        return s;
    }
};

void runCycle(FakeHost& host) {
    FakeWindow window(host.events);
    LaunchCycle(host, window).run();
}

}  // namespace

TEST(WorkingFolder, OneThatIsNotWhatItSeemsEndsTheRunBeforeAnythingChanges) {
    struct Case {
        const char* what;
        std::function<void(Machine&)> arrange;
        const char* reason;
    };
    const Case cases[] = {
        {"a link to another place", [](Machine& m) { m.privateFolderFacts = [](FolderFacts& f) { f.reparsePoint = true; }; },
         "it is a link to another place"},
        {"owned by a user",
         [](Machine& m) { m.privateFolderFacts = [](FolderFacts& f) { f.owner = "S-1-5-21-1000-2000-3000-1005"; }; },
         "it is not owned by the administrators"},
        {"no random numbers for its name", [](Machine& m) { m.noRandom = true; },
         "the system gave no random numbers for its name"},
        {"the Windows folder's Temp cannot be written", [](Machine& m) { m.unwritableFolders.insert("C:\\WINDOWS\\Temp"); },
         "Access is denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        c.arrange(m);
        const std::string before = FakeHost::dump(m.localMachine);
        int ideRuns = 0;
        m.runIde = [&](const std::string&) { return ++ideRuns, true; };
        runCycle(m);
        ASSERT_EQ(m.boxes.size(), 1u);
        EXPECT_EQ(m.boxes[0].rfind("Vantrel could not make its working folder \"C:\\WINDOWS\\Temp\\Vantrel.", 0), 0u)
            << m.boxes[0];
        EXPECT_NE(m.boxes[0].find(std::string("\": ") + c.reason + ". Nothing was changed."), std::string::npos)
            << m.boxes[0];
        EXPECT_EQ(ideRuns, 0);
        EXPECT_TRUE(m.commandLines.empty());
        EXPECT_EQ(FakeHost::dump(m.localMachine), before);
        EXPECT_TRUE(m.workingFolders().empty());
    }
}

// Wine shows a folder's owner as the account that made it: an administrator's own is as good as
// the Administrators'.
TEST(WorkingFolder, OwnedByTheAdministratorWhoRunsTheLauncherIsAccepted) {
    Machine m;
    m.privateFolderFacts = [&](FolderFacts& f) { f.owner = m.user, f.ownerIsThisAdministrator = true; };
    int ideRuns = 0;
    m.runIde = [&](const std::string&) { return ++ideRuns, true; };
    runCycle(m);
    EXPECT_TRUE(m.boxes.empty()) << m.boxes[0];
    EXPECT_EQ(ideRuns, 1);
}

// The record names a folder that was cleaned away since, or one any user could since have made
// anew or made a link of: nothing in it is used or touched, and the machine is put back from the
// record alone, exactly as it was.
TEST(WorkingFolder, ARecordedFolderIsUsedOnlyWhenItIsTheOneItsRunMade) {
    struct Case {
        const char* what;
        std::function<void(Machine&, const std::string&)> meanwhile;
    };
    const Case cases[] = {
        {"made anew by someone", [](Machine& m, const std::string& folder) { m.folderFacts[folder].identity = "0000AAAA-99"; }},
        {"a link now", [](Machine& m, const std::string& folder) { m.folderFacts[folder].reparsePoint = true; }},
        {"a user's now",
         [](Machine& m, const std::string& folder) { m.folderFacts[folder].owner = "S-1-5-21-1000-2000-3000-1005"; }},
        {"cleaned away",
         [](Machine& m, const std::string& folder) {
             for (const std::string& file : m.filesIn(folder)) m.files.erase(file);
             m.folders.erase(folder);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        const std::string before = m.machineState();
        m.runIde = [&](const std::string&) -> bool {
            m.make(kCurrentUser, std::string(kIdeKey) + "\\Editor").values["Font"] = "Courier";
            throw Crash{};
        };
        EXPECT_THROW(runCycle(m), Crash);
        const std::string interrupted = m.lastPrivateFolder;
        c.meanwhile(m, interrupted);
        // Whatever the folder holds now is not imported, nor removed.
        const std::string planted = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\nPlanted=1\r\n";
        if (m.folders.count(interrupted)) m.files[interrupted + "\\registry_bak.REG"].bytes = planted;
        const auto left = m.filesIn(interrupted);
        int ideRuns = 0;
        m.runIde = [&](const std::string&) { return ++ideRuns, true; };
        m.events.clear();
        runCycle(m);
        EXPECT_TRUE(m.boxes.empty()) << m.boxes[0];
        EXPECT_TRUE(m.eventsStartingWith("import " + interrupted).empty());
        EXPECT_TRUE(m.eventsStartingWith("delete " + interrupted).empty());
        EXPECT_EQ(m.filesIn(interrupted), left);
        EXPECT_EQ(ideRuns, 1);
        EXPECT_FALSE(m.runsRecorded());
        for (const std::string& file : left) m.files.erase(file);
        m.folders.erase(interrupted);
        EXPECT_EQ(m.machineState(), before);
    }
}

TEST(WorkingFolder, ARecordWhoseFolderIsGoneStandsForARunPutBack) {
    Machine m;
    m.runIde = [](const std::string&) -> bool { throw Crash{}; };
    EXPECT_THROW(runCycle(m), Crash);
    m.runIde = [](const std::string&) { return true; };
    runCycle(m);  // puts it back
    ASSERT_FALSE(m.runsRecorded());
    // Ended between the folder's removal and the record's: only the record is left.
    m.make(kLocalMachine, "SOFTWARE\\Vantrel staged runs\\Vantrel.0123456789ABCDEF").values["Folder"] =
        FakeValue(kRegBinary, "C:\\WINDOWS\\Temp\\Vantrel.0123456789ABCDEF");
    runCycle(m);
    EXPECT_TRUE(m.boxes.empty()) << m.boxes[0];
    EXPECT_FALSE(m.runsRecorded());
}
