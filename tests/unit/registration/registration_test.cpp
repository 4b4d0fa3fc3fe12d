// The debugger library's registration over a scripted machine: learned into scratch keys,
// recorded, and put back exactly after the run or at the next start.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "staging/recovery/earlier_version.h"
#include "staging/registration/registration_backup.h"
#include "staging/registration/registration_file_check.h"
#include "staging/registration/registration_keys.h"
#include "staging/system_files/system_files.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const char kLibrary[] = "E:\\Kit\\dlls_etc\\BORdbk70.dll";
const char kFolder[] = "C:\\WINDOWS\\Temp\\Vantrel.RUN";
const char kRecordKey[] = "SOFTWARE\\Vantrel staged runs\\Vantrel.RUN";
const char kClass[] = "SOFTWARE\\Classes\\CLSID\\{D3B1E1A0-7A11-4C0E-9D70-000000000001}";
const char kProgId[] = "SOFTWARE\\Classes\\Debugger.70";
const char kTypeLib[] = "SOFTWARE\\Classes\\TypeLib\\{D3B1E1A0-7A11-4C0E-9D70-000000000002}";
const char kInterface[] = "SOFTWARE\\Classes\\Interface\\{D3B1E1A0-7A11-4C0E-9D70-000000000003}";

struct Crash {};  // the launcher ended in the middle of its work

// Only the debugger library's registration: every run-time file is on the machine already.
struct Machine : FakeHost {
    Machine() {
        setFile(kLibrary, "MZ ours");
        for (const char* name : kSystemFileNames) {
            setFile(std::string("E:\\Kit\\dlls_etc\\") + name, name);
            setFile(std::string("C:\\WINDOWS\\system32\\") + name, name);
        }
        folders.insert(kFolder);
    }
    std::string classes() { return dump(make(kLocalMachine, "SOFTWARE\\Classes")); }
    std::string userClasses() { return dump(make(kCurrentUser, "SOFTWARE\\Classes")); }
    std::string otherViewClasses() { return dump(localMachineOther); }
    bool recorded() { return find(kLocalMachine, kRecordKey) && find(kLocalMachine, kRecordKey)->values.count("Registration"); }
};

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

// A name of the user's own classes that, written into a registry file as it is, would be a line
// that names a machine key: "x]", a line break, "[HKEY_LOCAL_MACHINE", and below it SOFTWARE\Planted.
void userNameWithLineBreaks(Machine& m) {
    m.make(kCurrentUser, std::string(kClass) + "\\x]\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Planted").values["Run"] =
        "C:\\planted.exe";
}

// The run-time files' staging of one run, with its record.
struct StagedRun {
    explicit StagedRun(Machine& m) : record(m, "Vantrel.RUN"), staging(m, record) {}
    RunRecord record;
    SystemFileStaging staging;
};

CycleRecord examinesNoFile() {
    CycleRecord record;
    record.ispebuild = true;
    return record;
}

}  // namespace

TEST(Registration, LearnedIntoScratchKeysThatGoAgain) {
    Machine m;
    m.otherView = true;
    m.localMachineOther.children["SOFTWARE"].children["Classes"].children["Interface"];
    const std::string other = m.otherViewClasses();
    m.make(kLocalMachine, std::string(kRegistrationScratch) + "\\left by a killed launcher");
    std::vector<RecordedKey> toldFirst;
    const RegistrationKeys keys = learnRegistration(
        m, kLibrary, kLocalMachine, kRegistrationScratch, [&](const std::vector<RecordedKey>& otherView, std::string&) {
            EXPECT_TRUE(m.eventsStartingWith("registerInto").empty());
            toldFirst = otherView;
            return true;
        });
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
    // writes past the redirection: read, and told, before the library was called.
    ASSERT_EQ(keys.otherView.size(), 1u);
    EXPECT_EQ(keys.otherView[0].key, (MachineKey{kLocalMachineOtherView, kInterface}));
    EXPECT_FALSE(keys.otherView[0].present);
    ASSERT_EQ(toldFirst.size(), 1u);
    EXPECT_EQ(toldFirst[0].key, keys.otherView[0].key);
    // Nothing of it reached the machine, in either view, and no scratch key stays.
    EXPECT_EQ(m.find(kLocalMachine, "SOFTWARE\\Classes"), nullptr);
    EXPECT_EQ(m.otherViewClasses(), other);
    EXPECT_EQ(m.find(kLocalMachine, kRegistrationScratch), nullptr);
}

TEST(Registration, WhatCannotBeLearnedIsSaidAndOnlyALibraryThatDoesNotAnswerIsNotRegistered) {
    struct Case {
        RegistrationCall call;
        const char* why;  // null: it did not answer
        bool administrator;
    };
    const Case cases[] = {
        {{RegistrationOutcome::NotALibrary, {}}, "it is no 32-bit library", true},
        {{RegistrationOutcome::NoRegisterFunction, {}}, "it has no DllRegisterServer", true},
        {{RegistrationOutcome::Failed, "0x80004005"}, "its DllRegisterServer failed with 0x80004005", true},
        {{RegistrationOutcome::NotLoaded, "The specified module could not be found"},
         "it could not be loaded (The specified module could not be found)", true},
        {{RegistrationOutcome::Crashed, "0xC0000005"},
         "its DllRegisterServer ended the process that called it (exit code 0xC0000005)", true},
        {{RegistrationOutcome::Called, {}},
         "its scratch key HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel registration scratch could not be made (Access is "
         "denied)",
         false},
        {{RegistrationOutcome::NoAnswer, {}}, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why ? c.why : "no answer");
        Machine m;
        m.otherView = true;
        ownRegistration(m);
        const std::string other = m.otherViewClasses();
        m.registrationCall = c.call;
        m.administrator = c.administrator;
        CycleRecord record = examinesNoFile();
        StagedRun run(m);
        run.staging.prepare(record);
        ASSERT_EQ(m.boxes.size(), 1u);
        const std::string library = std::string("\"") + kLibrary + "\"";
        EXPECT_EQ(m.boxes[0],
                  c.why ? "Vantrel could not learn what registering the debugger library " + library +
                              " writes to the registry: " + c.why +
                              ". RegSvr32.exe registers it all the same, so that registration will stay on this "
                              "machine after the IDE has closed."
                        : "The debugger library " + library +
                              " did not answer when Vantrel asked what registering it writes to the registry, so it "
                              "was not registered: RegSvr32.exe would wait for it the same way. The IDE's debugger "
                              "may not work.");
        EXPECT_EQ(m.eventsStartingWith("run RegSvr32.exe").size(), c.why ? 1u : 0u);
        if (c.why) m.registrationCall = {RegistrationOutcome::Called, {}};
        // What a library that crashed or hung wrote to the other view is gone; nothing is recorded.
        if (!c.why || c.call.outcome == RegistrationOutcome::Crashed) {
            EXPECT_EQ(m.otherViewClasses(), other);
        }
        EXPECT_FALSE(m.recorded());
        EXPECT_EQ(m.find(kLocalMachine, kRegistrationScratch), nullptr);
        run.staging.cleanup(record);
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
        {"a name of the user's that holds line breaks and a machine key", userNameWithLineBreaks, [](Machine&) {}},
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
            StagedRun run(m);
            run.staging.prepare(record);
            // RegSvr32 registered the kit's copy; what stood there is recorded until it is back.
            EXPECT_EQ(m.find(kLocalMachine, std::string(kClass) + "\\InprocServer32")->values[""], kLibrary);
            EXPECT_TRUE(m.recorded());
            EXPECT_EQ(m.held.count(kLibrary), 1u);
            if (otherView) {
                EXPECT_NE(m.otherViewClasses(), other);
            }
            c.duringTheRun(m);
            run.staging.cleanup(record);
            EXPECT_EQ(m.classes(), classes);
            EXPECT_EQ(m.userClasses(), userClasses);
            EXPECT_EQ(m.otherViewClasses(), other);
            EXPECT_FALSE(m.recorded());
            EXPECT_EQ(m.find(kLocalMachine, "SOFTWARE\\Planted"), nullptr);
            // No registry file was written for it, nor imported.
            EXPECT_TRUE(m.eventsStartingWith("import").empty());
            EXPECT_TRUE(m.boxes.empty());
        }
}

TEST(Registration, AKeyThatDoesNotComeBackStaysRecordedForTheNextStart) {
    Machine m;
    ownRegistration(m);
    const std::string classes = m.classes();
    {
        CycleRecord record;
        StagedRun run(m);
        run.staging.prepare(record);
        // Some program took the rights to the class's server key meanwhile.
        m.make(kLocalMachine, std::string(kClass) + "\\InprocServer32").locked = true;
        run.staging.cleanup(record);
        ASSERT_EQ(m.boxes.size(), 1u);
        EXPECT_EQ(m.boxes[0], "The debugger library's registration could not be put back as it was: "
                              "HKEY_LOCAL_MACHINE\\" + std::string(kClass) +
                              " does not hold what it held before. Vantrel keeps what it held, so nothing is lost, and "
                              "puts it back at its next start. (Maybe you are not logged in as an administrator?)");
        EXPECT_TRUE(m.recorded());
    }
    // The next start, with the rights back.
    m.make(kLocalMachine, std::string(kClass) + "\\InprocServer32").locked = false;
    m.boxes.clear();
    RunRecord record(m, "Vantrel.RUN");
    EXPECT_TRUE(putBackRecordedRegistration(m, record, true));
    EXPECT_EQ(m.classes(), classes);
    EXPECT_FALSE(m.recorded());
    EXPECT_TRUE(m.boxes.empty());
}

TEST(Registration, AnInterruptedRunIsPutBackByAnyAdministratorAndTheUsersClassesByTheUser) {
    Machine m;
    m.otherView = true;
    ownRegistration(m);
    m.make(kCurrentUser, kProgId).values[""] = "the user's own";
    const std::string classes = m.classes(), userClasses = m.userClasses(), other = m.otherViewClasses();
    {
        CycleRecord record;
        StagedRun run(m);
        run.staging.prepare(record);
        // The IDE's work in both, then a kill.
        m.make(kLocalMachine, std::string(kTypeLib) + "\\1.0\\9");
        m.make(kCurrentUser, kProgId).values[""] = "changed in the run";
    }
    ASSERT_NE(m.classes(), classes);
    ASSERT_NE(m.userClasses(), userClasses);
    // Another administrator's start: the machine's keys, in both views; not this user's hive.
    RunRecord record(m, "Vantrel.RUN");
    EXPECT_TRUE(putBackRecordedRegistration(m, record, false));
    EXPECT_EQ(m.classes(), classes);
    EXPECT_EQ(m.otherViewClasses(), other);
    EXPECT_NE(m.userClasses(), userClasses);
    EXPECT_TRUE(m.recorded());
    // The user's own start.
    EXPECT_TRUE(putBackRecordedRegistration(m, record, true));
    EXPECT_EQ(m.userClasses(), userClasses);
    EXPECT_EQ(m.classes(), classes);
    EXPECT_FALSE(m.recorded());
    EXPECT_TRUE(m.boxes.empty());
}

TEST(Registration, EndedWhileTheLibraryRunsTheOtherViewIsRecordedAlready) {
    Machine m;
    m.otherView = true;
    ownRegistration(m);
    const std::string other = m.otherViewClasses();
    m.duringRegistration = [] { throw Crash{}; };
    {
        CycleRecord record = examinesNoFile();
        StagedRun run(m);
        EXPECT_THROW(run.staging.prepare(record), Crash);
    }
    ASSERT_NE(m.otherViewClasses(), other);
    m.duringRegistration = nullptr;
    RunRecord record(m, "Vantrel.RUN");
    EXPECT_TRUE(putBackRecordedRegistration(m, record, false));
    EXPECT_EQ(m.otherViewClasses(), other);
    EXPECT_FALSE(m.recorded());
}

// The library's registration changed the other view, and some program took the rights to the
// key before it could be put back: not learned, and what that key held stays recorded for the
// run's end.
TEST(Registration, AnOtherViewThatDoesNotComeBackAfterTheCallStaysRecorded) {
    Machine m;
    m.otherView = true;
    ownRegistration(m);
    const std::string other = m.otherViewClasses();
    RegistryNode& interface =
        m.localMachineOther.children["SOFTWARE"].children["Classes"].children["Interface"].children[kInterface + 27];
    m.duringRegistration = [&] { interface.locked = true; };
    CycleRecord record = examinesNoFile();
    StagedRun run(m);
    run.staging.prepare(record);
    m.duringRegistration = nullptr;
    ASSERT_EQ(m.boxes.size(), 1u);
    EXPECT_NE(m.boxes[0].find(std::string(kInterface) + " could not be put back as it was before the library was called"),
              std::string::npos)
        << m.boxes[0];
    ASSERT_NE(m.otherViewClasses(), other);
    EXPECT_TRUE(m.recorded());
    interface.locked = false;
    run.staging.cleanup(record);
    EXPECT_EQ(m.otherViewClasses(), other);
    EXPECT_FALSE(m.recorded());
    EXPECT_EQ(m.boxes.size(), 1u);
}

TEST(Registration, AnEarlierVersionsBackupIsReadOnlyInTheFormItWrote) {
    const std::string head = "REGEDIT4\r\n\r\n";
    const std::string clsid = std::string("HKEY_LOCAL_MACHINE\\") + kClass;
    struct Case {
        const char* what;
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        {"its form", head + "; created HKEY_LOCAL_MACHINE\\" + kTypeLib + "\r\n[-" + clsid + "]\r\n\r\n[" + clsid +
                         "\\InprocServer32]\r\n@=\"C:\\\\Own.dll\"\r\n",
         true},
        {"contents without their removal first", head + "[" + clsid + "]\r\n@=\"x\"\r\n", false},
        {"contents of another key", head + "[-" + clsid + "]\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Run]\r\n", false},
        // What a key name with a line break made of that version's backup.
        {"a removal among the contents",
         head + "[-" + clsid + "]\r\n\r\n[" + clsid + "\\x]\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies]\r\n", false},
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

// That version named each record after the user's temporary folder, which the user sets: the record
// is put back from what it holds itself, whatever the name, and the user's folder is left alone.
TEST(Registration, AnEarlierVersionsRecordIsPutBackFromACopyNeverFromTheTemporaryFolder) {
    Machine m;
    ownRegistration(m);
    const std::string classes = m.classes();
    // That version's killed run: the kit's class, its record, and a file in the temporary folder
    // that another program rewrote since.
    const std::string server = std::string("HKEY_LOCAL_MACHINE\\") + kClass + "\\InprocServer32";
    const std::string text = "REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\" + std::string(kClass) + "]\r\n\r\n[" + server +
                             "]\r\nFlagsAndPath=own\r\n";
    auto& staged = m.make(kLocalMachine, std::string(kClass) + "\\InprocServer32");
    staged.values[""] = kLibrary;
    m.make(kLocalMachine, "SOFTWARE\\Vantrel registration backup").values["D:\\Other\\vantrel_registration_bak.REG"] =
        FakeValue(kRegBinary, text + '\0');
    const std::string temp = "C:\\Temp\\vantrel_registration_bak.REG";
    const std::string planted = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Planted]\r\n";
    m.setFile(temp, planted);
    EXPECT_EQ(putBackEarlierRegistrations(m, kFolder), Go::On);
    EXPECT_EQ(m.eventsStartingWith("import"),
              std::vector<std::string>{std::string("import ") + kFolder + "\\earlier_vantrel_registration_bak.REG"});
    EXPECT_EQ(m.find(kLocalMachine, "SOFTWARE\\Planted"), nullptr);
    EXPECT_EQ(m.find(kLocalMachine, std::string(kClass) + "\\InprocServer32")->values["FlagsAndPath"], "own");
    EXPECT_EQ(m.find(kLocalMachine, "SOFTWARE\\Vantrel registration backup"), nullptr);
    EXPECT_TRUE(m.filesIn(kFolder).empty());
    EXPECT_EQ(m.files[temp].bytes, planted);
    (void)classes;
}
