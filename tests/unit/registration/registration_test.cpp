// The debugger library's registration over a scripted machine: learned into scratch keys,
// backed up, and put back exactly after the run or at the next start.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "staging/registration/registration_backup.h"
#include "staging/registration/registration_file_check.h"
#include "staging/registration/registration_keys.h"
#include "staging/system_files/system_files.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const char kLibrary[] = "E:\\Kit\\dlls_etc\\BORdbk70.dll";
const char kBackup[] = "C:\\Temp\\vantrel_registration_bak.REG";
const char kClass[] = "SOFTWARE\\Classes\\CLSID\\{D3B1E1A0-7A11-4C0E-9D70-000000000001}";
const char kProgId[] = "SOFTWARE\\Classes\\Debugger.70";
const char kTypeLib[] = "SOFTWARE\\Classes\\TypeLib\\{D3B1E1A0-7A11-4C0E-9D70-000000000002}";

// Only the debugger library's registration: every run-time file is on the machine already.
struct Machine : FakeHost {
    Machine() {
        setFile(kLibrary, "MZ ours");
        for (const char* name : kSystemFileNames) {
            setFile(std::string("E:\\Kit\\dlls_etc\\") + name, name);
            setFile(std::string("C:\\WINDOWS\\system32\\") + name, name);
        }
    }
    std::string classes() { return dump(make(kLocalMachine, "SOFTWARE\\Classes")); }
    std::string userClasses() { return dump(make(kCurrentUser, "SOFTWARE\\Classes")); }
    std::string otherViewClasses() { return dump(localMachineOther); }
};

const char kInterface[] = "SOFTWARE\\Classes\\Interface\\{D3B1E1A0-7A11-4C0E-9D70-000000000003}";

// The machine's own installation of the IDE registered its debugger from elsewhere, with more
// than the kit's library writes; on 64-bit Windows its interface in the other view too.
void ownRegistration(Machine& m) {
    m.make(kLocalMachine, kInterface).values[""] = "IDebugger of the machine's own";
    auto& other = m.localMachineOther;
    RegistryNode* node = &other;
    for (const char* part : {"SOFTWARE", "Classes", "Interface", "{D3B1E1A0-7A11-4C0E-9D70-000000000003}"})
        node = &node->children[part];
    node->values[""] = "IDebugger of the machine's own, 64-bit";
    node->values["Binary"] = FakeValue(kRegBinary, std::string("\0\x01\xff", 3));
    node->children["NumMethods"].values[""] = "7";
    m.make(kLocalMachine, kClass).values[""] = "Debugger";
    auto& server = m.make(kLocalMachine, std::string(kClass) + "\\InprocServer32");
    server.values[""] = "C:\\Program Files\\Borland\\Delphi7\\Bin\\BORdbk70.dll";
    server.values["ThreadingModel"] = "Apartment";
    server.values["Flags"] = FakeValue(kRegDword, std::string("\x07\0\0\0", 4));
    m.make(kLocalMachine, std::string(kTypeLib) + "\\2.0\\0\\win32").values[""] = "C:\\Old\\BORdbk70.dll";
}

}  // namespace

TEST(Registration, LearnedIntoScratchKeysThatGoAgain) {
    Machine m;
    m.otherView = true;
    m.localMachineOther.children["SOFTWARE"].children["Classes"].children["Interface"];
    const std::string other = m.otherViewClasses();
    m.make(kLocalMachine, std::string(kRegistrationScratch) + "\\left by a killed launcher");
    const RegistrationKeys keys = learnRegistration(m, kLibrary, kLocalMachine, kRegistrationScratch);
    ASSERT_EQ(keys.failure, "");
    // The topmost keys it writes values into, each under both roots' classes.
    const std::vector<MachineKey> units = {
        {kLocalMachine, kClass}, {kCurrentUser, kClass}, {kLocalMachine, kProgId}, {kCurrentUser, kProgId},
        {kLocalMachine, kInterface}, {kCurrentUser, kInterface},
        {kLocalMachine, std::string(kTypeLib) + "\\1.0"}, {kCurrentUser, std::string(kTypeLib) + "\\1.0"}};
    EXPECT_EQ(keys.units, units);
    EXPECT_TRUE(among(keys.containers, {kLocalMachine, kTypeLib}));
    EXPECT_TRUE(among(keys.containers, {kCurrentUser, "SOFTWARE\\Classes\\CLSID"}));
    // The deepest container first, so each can go once it is empty.
    EXPECT_EQ(keys.containers.back().path.find('{'), std::string::npos);
    // The type library's interface in the other view of 64-bit Windows, which its registration
    // writes past the redirection.
    ASSERT_EQ(keys.otherView.size(), 1u);
    EXPECT_EQ(keys.otherView[0].path, kInterface);
    EXPECT_FALSE(keys.otherView[0].present);  // as it stood before the call
    // Nothing of it reached the machine, in either view, and no scratch key stays.
    EXPECT_EQ(m.find(kLocalMachine, "SOFTWARE\\Classes"), nullptr);
    EXPECT_EQ(m.otherViewClasses(), other);
    EXPECT_EQ(m.find(kLocalMachine, kRegistrationScratch), nullptr);
}

TEST(Registration, WhatCannotBeLearnedIsSaidAndRegSvr32RunsAllTheSame) {
    struct Case {
        RegistrationCall call;
        const char* why;
        bool administrator;
    };
    const Case cases[] = {
        {{RegistrationOutcome::NotALibrary, {}}, "it is no 32-bit library", true},
        {{RegistrationOutcome::NoRegisterFunction, {}}, "it has no DllRegisterServer", true},
        {{RegistrationOutcome::Failed, "0x80004005"}, "its DllRegisterServer failed with 0x80004005", true},
        {{RegistrationOutcome::NotLoaded, "The specified module could not be found"},
         "it could not be loaded (The specified module could not be found)", true},
        {{RegistrationOutcome::Called, {}},
         "its scratch key HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel registration scratch could not be made (Access is "
         "denied)",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Machine m;
        m.registrationCall = c.call;
        m.administrator = c.administrator;
        CycleRecord record;
        record.ispebuild = true;
        SystemFileStaging staging(m);
        staging.prepare(record);
        ASSERT_EQ(m.boxes.size(), 1u);
        EXPECT_EQ(m.boxes[0],
                  std::string("Vantrel could not learn what registering the debugger library \"") + kLibrary +
                      "\" writes to the registry: " + c.why +
                      ". RegSvr32.exe registers it all the same, so that registration will stay on this machine "
                      "after the IDE has closed.");
        EXPECT_EQ(m.eventsStartingWith("run RegSvr32.exe").size(), 1u);
        EXPECT_FALSE(m.has(kBackup));
        EXPECT_EQ(m.find(kLocalMachine, kRegistrationScratch), nullptr);
        staging.cleanup(record);
        EXPECT_EQ(m.boxes.size(), 1u);
    }
}

TEST(Registration, PutBackExactlyWhetherItWasThereOrNot) {
    struct Case {
        const char* what;
        std::function<void(Machine&)> before;
        std::function<void(Machine&)> duringTheRun;
    };
    const Case cases[] = {
        {"no registration before", [](Machine&) {}, [](Machine&) {}},
        {"the machine's own, in the user's classes too", [](Machine& m) {
             ownRegistration(m);
             m.make(kCurrentUser, kProgId).values[""] = "the user's own";
         },
         [](Machine&) {}},
        {"changed during the run", ownRegistration, [](Machine& m) {
             m.make(kLocalMachine, std::string(kClass) + "\\InprocServer32").values.erase("Flags");
             m.make(kLocalMachine, std::string(kClass) + "\\Added by the IDE");
             m.make(kLocalMachine, std::string(kTypeLib) + "\\1.0\\9");
         }},
    };
    for (const Case& c : cases)
        for (bool otherView : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (otherView ? ", 64-bit Windows" : ""));
            Machine m;
            m.otherView = otherView;
            if (otherView) m.localMachineOther.children["SOFTWARE"].children["Classes"].children["Interface"];
            c.before(m);
            const std::string classes = m.classes(), userClasses = m.userClasses(), other = m.otherViewClasses();
            CycleRecord record;
            SystemFileStaging staging(m);
            staging.prepare(record);
            // RegSvr32 registered the kit's copy; the backup is held for as long as it is needed.
            EXPECT_EQ(m.find(kLocalMachine, std::string(kClass) + "\\InprocServer32")->values[""], kLibrary);
            EXPECT_EQ(m.held.count(kBackup), 1u);
            if (otherView) {
                EXPECT_NE(m.otherViewClasses(), other);
            }
            c.duringTheRun(m);
            staging.cleanup(record);
            EXPECT_EQ(m.classes(), classes);
            EXPECT_EQ(m.userClasses(), userClasses);
            EXPECT_EQ(m.otherViewClasses(), other);
            EXPECT_FALSE(m.has(kBackup));
            EXPECT_EQ(m.find(kLocalMachine, kRegistrationRecords), nullptr);
            EXPECT_TRUE(m.boxes.empty());
        }
}

TEST(Registration, ABackupThatDoesNotReadBackStaysForTheNextStart) {
    Machine m;
    ownRegistration(m);
    const std::string classes = m.classes();
    m.regeditIgnores = [](const std::string& line) { return line.find("vantrel_registration_bak") != std::string::npos; };
    {
        CycleRecord record;
        SystemFileStaging staging(m);
        staging.prepare(record);
        staging.cleanup(record);
        ASSERT_EQ(m.boxes.size(), 1u);
        EXPECT_EQ(m.boxes[0].find("The debugger library's registration could not be put back as it was: after the "
                                  "import of its backup \"C:\\Temp\\vantrel_registration_bak.REG\", "
                                  "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\"),
                  0u);
        EXPECT_TRUE(m.has(kBackup));
    }
    // Next start: the leftover is vouched for, put back and seen back before anything is staged.
    m.regeditIgnores = nullptr;
    m.boxes.clear();
    CycleRecord record;
    SystemFileStaging staging(m);
    m.afterRegedit = [&](const std::string&) {
        if (!m.has(kBackup)) return;
        EXPECT_EQ(m.classes(), classes);  // before this run registers again
        m.afterRegedit = nullptr;
    };
    staging.prepare(record);
    EXPECT_EQ(m.eventsStartingWith("import " + std::string(kBackup)).size(), 1u);  // the first was ignored
    staging.cleanup(record);
    EXPECT_EQ(m.classes(), classes);
    EXPECT_FALSE(m.has(kBackup));
    EXPECT_TRUE(m.boxes.empty());
}

TEST(Registration, AnInterruptedRunIsPutBackAtTheNextStart) {
    Machine m;
    m.otherView = true;
    ownRegistration(m);
    const std::string classes = m.classes(), userClasses = m.userClasses(), other = m.otherViewClasses();
    {
        CycleRecord record;
        SystemFileStaging staging(m);
        staging.prepare(record);
        m.make(kLocalMachine, std::string(kTypeLib) + "\\1.0\\9");  // the IDE's work, then a kill
    }
    ASSERT_TRUE(m.has(kBackup));
    ASSERT_NE(m.classes(), classes);
    CycleRecord record;
    SystemFileStaging staging(m);
    staging.prepare(record);  // put back, then staged again
    staging.cleanup(record);
    EXPECT_EQ(m.classes(), classes);
    EXPECT_EQ(m.userClasses(), userClasses);
    EXPECT_EQ(m.otherViewClasses(), other);
    EXPECT_FALSE(m.has(kBackup));
    EXPECT_TRUE(m.boxes.empty());
}

TEST(Registration, ABackupIsReadBackOnlyInTheFormTheLauncherWrites) {
    const std::string head = "REGEDIT4\r\n\r\n";
    const std::string clsid = std::string("HKEY_LOCAL_MACHINE\\") + kClass;
    struct Case {
        const char* what;
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        {"the launcher's form", head + "; created HKEY_LOCAL_MACHINE\\" + kTypeLib + "\r\n[-" + clsid + "]\r\n\r\n[" +
                                    clsid + "\\InprocServer32]\r\n@=\"C:\\\\Own.dll\"\r\n",
         true},
        {"contents without their removal first", head + "[" + clsid + "]\r\n@=\"x\"\r\n", false},
        {"contents of another key", head + "[-" + clsid + "]\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Run]\r\n", false},
        {"a key removed twice", head + "[-" + clsid + "]\r\n[-" + clsid + "]\r\n", false},
        {"no REGEDIT4 file", "Windows Registry Editor Version 5.00\r\n\r\n[-" + clsid + "]\r\n", false},
        {"a short root name", head + "[-HKLM\\" + std::string(kClass) + "]\r\n", false},
    };
    Machine m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StringSource source(c.text, 7);
        const RegistrationLeftover leftover = readRegistrationBackup(source, m.page);
        EXPECT_EQ(leftover.readable, c.readable);
        if (c.readable) {
            EXPECT_EQ(leftover.units, (std::vector<MachineKey>{{kLocalMachine, kClass}}));
            EXPECT_EQ(leftover.withContents, std::vector<char>{true});
            EXPECT_EQ(leftover.created, (std::vector<MachineKey>{{kLocalMachine, kTypeLib}}));
        }
    }
}

TEST(Registration, OnlyTheLaunchersRecordIsPutBackNeverAFileInTheTemporaryFolder) {
    const std::string planted = "REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID]\r\n";
    {
        // A file with no record: set aside, nothing of it imported, nothing removed.
        Machine m;
        m.setFile(kBackup, planted);
        m.make(kLocalMachine, "SOFTWARE\\Classes\\CLSID\\{someone else's}");
        CycleRecord record;
        record.ispebuild = true;
        SystemFileStaging(m).prepare(record);
        EXPECT_TRUE(m.has(std::string(kBackup) + ".rejected"));
        EXPECT_NE(m.find(kLocalMachine, "SOFTWARE\\Classes\\CLSID\\{someone else's}"), nullptr);
        ASSERT_EQ(m.boxes.size(), 1u);
        EXPECT_EQ(m.boxes[0].find("The registry file \"C:\\Temp\\vantrel_registration_bak.REG\" was not imported"), 0u);
        EXPECT_TRUE(m.eventsStartingWith("import").empty());
    }
    {
        // A killed run's file rewritten by another program: the record is what comes back.
        Machine m;
        ownRegistration(m);
        const std::string classes = m.classes();
        {
            CycleRecord record;
            SystemFileStaging staging(m);
            staging.prepare(record);
        }
        ASSERT_NE(m.find(kLocalMachine, kRegistrationRecords), nullptr);
        m.files[kBackup].bytes = planted + "[HKEY_LOCAL_MACHINE\\" + std::string(kClass) +
                                 "\\InprocServer32]\r\n@=\"C:\\\\Planted.dll\"\r\n";
        m.registrationCall = {RegistrationOutcome::Failed, "0x80004005"};  // this run stages nothing
        CycleRecord record;
        record.ispebuild = true;
        SystemFileStaging(m).prepare(record);
        EXPECT_EQ(m.classes(), classes);
        EXPECT_FALSE(m.has(kBackup));
        EXPECT_EQ(m.find(kLocalMachine, kRegistrationRecords), nullptr);
    }
}
