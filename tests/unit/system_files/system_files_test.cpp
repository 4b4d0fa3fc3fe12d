// System file staging over a scripted machine: what is copied, counted, registered,
// deleted, and recovered after a run that never reached its cleanup.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "staging/system_files/staged_journal.h"
#include "staging/system_files/system_files.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const char kCopyErrors[] =
    " erorrs during copying important system32-Files. (Maybe you are not logged in as an administrator?)";
const char kRegister[] = "run RegSvr32.exe /s \"E:\\Kit\\dlls_etc\\BORdbk70.dll\" @C:\\WINDOWS\\system32\\RegSvr32.exe";
const char kFolder[] = "C:\\WINDOWS\\Temp\\Vantrel.RUN";
const char kJournal[] = "C:\\WINDOWS\\Temp\\Vantrel.RUN\\vantrel_staged.txt";

std::string target(const char* name) { return std::string("C:\\WINDOWS\\system32\\") + name; }
std::string source(const char* name) { return std::string("E:\\Kit\\dlls_etc\\") + name; }

struct Kit : FakeHost {
    Kit() {
        for (const char* name : kSystemFileNames) setFile(source(name), std::string("ours: ") + name);
    }
};

// One run's staging, with its working folder and record.
struct Staging {
    explicit Staging(Kit& k) : record(k, "Vantrel.RUN"), files(k, kFolder, record) {}
    void prepare(CycleRecord& cycle) { files.prepare(cycle); }
    void cleanup(const CycleRecord& cycle) { files.cleanup(cycle); }
    RunRecord record;
    SystemFileStaging files;
};

}  // namespace

TEST(SystemFiles, CopiesTheMissingOnesInOrderAndDeletesExactlyThose) {
    Kit k;
    k.setFile(target("rtl70.bpl"), "theirs");
    k.setFile(target("VSPELL32.OCX"), "theirs", true);
    CycleRecord record;
    Staging staging(k);
    staging.prepare(record);

    // The debugger library first, then the table in its order, each journaled before its
    // copy in a journal held from its creation to the end of cleanup.
    std::vector<std::string> expected = {"hold " + std::string(kJournal)};
    for (const char* name : kSystemFileNames) {
        if (name == std::string("rtl70.bpl") || name == std::string("VSPELL32.OCX")) continue;
        expected.push_back("journal " + target(name));
        expected.push_back("copy " + source(name) + " -> " + target(name));
    }
    expected.push_back(kRegister);
    // The registration's own steps are the registration tests' concern.
    std::vector<std::string> staged;
    for (const std::string& e : k.events)
        if (e.rfind("journal", 0) == 0 || e.rfind("copy", 0) == 0 || e.rfind("run", 0) == 0 || e == expected[0])
            staged.push_back(e);
    EXPECT_EQ(staged, expected);
    EXPECT_EQ(record.presence[0], Presence::AbsentBefore);
    EXPECT_EQ(record.presence[6], Presence::PresentBefore);   // rtl70.bpl
    EXPECT_EQ(record.presence[20], Presence::PresentBefore);  // VSPELL32.OCX
    EXPECT_TRUE(k.boxes.empty());

    k.events.clear();
    staging.cleanup(record);
    for (const char* name : kSystemFileNames) {
        const bool theirs = name == std::string("rtl70.bpl") || name == std::string("VSPELL32.OCX");
        EXPECT_EQ(k.has(target(name)), theirs) << name;
    }
    EXPECT_EQ(k.files[target("rtl70.bpl")].bytes, "theirs");
    EXPECT_TRUE(k.files[target("VSPELL32.OCX")].readOnly);
    EXPECT_FALSE(k.has(kJournal));
    EXPECT_EQ(k.eventsStartingWith("delete C:\\WINDOWS\\system32").front(), "delete " + target("BORdbk70.dll"));
}

TEST(SystemFiles, NothingMissingOrIspebuildTouchesNoFileButStillRegisters) {
    for (bool ispebuild : {false, true}) {
        SCOPED_TRACE(ispebuild ? "ispebuild" : "every target present");
        Kit k;
        if (!ispebuild)
            for (const char* name : kSystemFileNames) k.setFile(target(name), "theirs");
        const auto filesBefore = k.files.size();
        CycleRecord record;
        record.ispebuild = ispebuild;
        Staging staging(k);
        staging.prepare(record);
        staging.cleanup(record);
        EXPECT_TRUE(k.eventsStartingWith("copy").empty());
        EXPECT_TRUE(k.eventsStartingWith("delete C:\\WINDOWS\\system32").empty());
        EXPECT_EQ(k.eventsStartingWith("run"), (std::vector<std::string>{kRegister}));
        EXPECT_EQ(k.files.size(), filesBefore);
        for (Presence p : record.presence)
            EXPECT_EQ(p, ispebuild ? Presence::NotExamined : Presence::PresentBefore);
    }
}

TEST(SystemFiles, FailedCopiesAreCountedInOneBoxAndStillDeleted) {
    Kit k;
    for (const char* name : kSystemFileNames)
        if (name != std::string("OC30.DLL") && name != std::string("vcl70.bpl")) k.setFile(target(name), "theirs");
    k.files.erase(source("OC30.DLL"));
    k.files.erase(source("vcl70.bpl"));
    CycleRecord record;
    Staging staging(k);
    staging.prepare(record);
    EXPECT_EQ(record.copyErrorCount, 2);
    EXPECT_EQ(k.boxes, std::vector<std::string>{std::string("2") + kCopyErrors});
    EXPECT_EQ(k.events.back(), kRegister);  // registered after the box
    staging.cleanup(record);
    EXPECT_EQ(k.eventsStartingWith("delete C:\\WINDOWS\\system32").size(), 2u);
}

TEST(SystemFiles, TheSystemFolderIsTheOneWindowsReportsWhateverWindirSays) {
    for (const char* windir : {"D:\\Elsewhere", ""}) {
        SCOPED_TRACE(windir);
        Kit k;
        k.environment["windir"] = windir;
        CycleRecord record;
        Staging staging(k);
        staging.prepare(record);
        EXPECT_EQ(k.eventsStartingWith("copy").front(), "copy " + source("BORdbk70.dll") + " -> " + target("BORdbk70.dll"));
        EXPECT_TRUE(k.boxes.empty());
        staging.cleanup(record);
        EXPECT_FALSE(k.has(target("BORdbk70.dll")));
    }
}

TEST(SystemFiles, ReadOnlyCopyOfOursIsDeleted) {
    Kit k;
    k.files[source("AMERICAN.VTD")].readOnly = true;
    CycleRecord record;
    Staging staging(k);
    staging.prepare(record);
    ASSERT_TRUE(k.files[target("AMERICAN.VTD")].readOnly);
    staging.cleanup(record);
    EXPECT_FALSE(k.has(target("AMERICAN.VTD")));
}

TEST(SystemFiles, MissingRegSvr32AndUnwritableJournalAreReported) {
    Kit k;
    k.missingPrograms.insert("RegSvr32.exe");
    k.journalFails = true;
    CycleRecord record;
    Staging(k).prepare(record);
    ASSERT_EQ(k.boxes.size(), 2u);
    EXPECT_NE(k.boxes[0].find("Could not record the copied system32-Files"), std::string::npos);
    EXPECT_EQ(k.boxes[1], "Could not open RegSvr32.exe to register the Debugger-Dll!");
    EXPECT_TRUE(k.has(target("BORdbk70.dll")));  // copied all the same
}

TEST(SystemFiles, TheJournalOfAnInterruptedRunDeletesOnlyItsOwnCopies) {
    struct Case {
        const char* name;
        const char* targetBytes;  // nullptr: missing
        bool readOnly;
        bool deleted;
    };
    const Case cases[] = {
        {"AMERICAN.VTD", "ours: AMERICAN.VTD", false, true},   // still ours
        {"CFX32.OCX", "someone else's since", false, false},    // differs: kept
        {"OC30.DLL", nullptr, false, false},                    // gone already: passed over
        {"rtl70.bpl", "ours: rtl70.bpl", true, true},           // read-only copy of ours
    };
    Kit k;
    std::string journal;
    for (const Case& c : cases) {
        journal += target(c.name) + "\r\n";
        if (c.targetBytes) k.setFile(target(c.name), c.targetBytes, c.readOnly);
    }
    // Any program may have written the journal since: entries that are not exactly one of
    // our targets are never touched, whatever their bytes.
    const char* const foreign[] = {
        "C:\\WINDOWS\\system32\\kernel32.dll",        "C:\\Users\\Me\\Documents\\AMERICAN.VTD",
        "D:\\WINDOWS\\system32\\AMERICAN.VTD",        "C:\\WINDOWS\\system32\\drivers\\AMERICAN.VTD",
        "C:\\WINDOWS\\system32\\..\\AMERICAN.VTD",  "AMERICAN.VTD",
    };
    for (const char* path : foreign) {
        k.setFile(path, "ours: AMERICAN.VTD");
        journal += std::string(path) + "\r\n";
    }
    journal += target("VCF132.OCX");  // last line cut by a crash
    k.setFile(target("VCF132.OCX"), "ours: VCF132.OCX");
    k.setFile(kJournal, journal);

    deleteJournalledFiles(k, kFolder, "E:\\Kit");
    for (const Case& c : cases) EXPECT_EQ(k.has(target(c.name)), c.targetBytes && !c.deleted) << c.name;
    for (const char* path : foreign) EXPECT_TRUE(k.has(path)) << path;
    EXPECT_TRUE(k.has(target("VCF132.OCX")));
    EXPECT_FALSE(k.has(kJournal));
    EXPECT_TRUE(k.boxes.empty());
}

TEST(SystemFiles, FileThatWouldNotGoStaysJournaledForTheNextRun) {
    Kit k;
    CycleRecord record;
    Staging staging(k);
    staging.prepare(record);
    k.undeletableFiles.insert(target("OC30.DLL"));
    staging.cleanup(record);
    EXPECT_TRUE(k.has(kJournal));

    k.undeletableFiles.clear();
    deleteJournalledFiles(k, kFolder, "E:\\Kit");
    EXPECT_FALSE(k.has(target("OC30.DLL")));
    EXPECT_FALSE(k.has(kJournal));
}

TEST(StagedJournal, SameBytes) {
    FakeHost h;
    h.setFile("a", std::string(40000, 'x'));
    h.setFile("b", std::string(40000, 'x'));
    h.setFile("c", std::string(40000, 'x') + "y");
    h.setFile("d", std::string(39999, 'x') + "y");
    EXPECT_TRUE(sameBytes(h, "a", "b"));
    EXPECT_FALSE(sameBytes(h, "a", "c"));
    EXPECT_FALSE(sameBytes(h, "a", "d"));
    EXPECT_FALSE(sameBytes(h, "a", "missing"));
}
