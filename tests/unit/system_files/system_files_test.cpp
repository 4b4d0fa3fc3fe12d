// System file staging over a scripted machine: what is copied, under which name, recorded,
// counted, registered, removed, and taken away again after a run that never reached its cleanup.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "staging/system_files/recorded_copies.h"
#include "staging/system_files/sha256.h"
#include "staging/system_files/system_files.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// The expected box is the count joined directly to this text, as in "2" plus this, so the leading
// blank belongs to the message.
const char kCopyErrors[] =
    " erorrs during copying important system32-Files. (Maybe you are not logged in as an administrator?)";
// Event text expected for the registration. The library is named by its path in the kit, not by
// its copy in system32, so the same text holds for runs that copy nothing.
const char kRegister[] = "run RegSvr32.exe /s \"E:\\Kit\\dlls_etc\\BORdbk70.dll\" @C:\\WINDOWS\\system32\\RegSvr32.exe";
const char kSystem[] = "C:\\WINDOWS\\system32";
const char kRun[] = "Vantrel.0123456789ABCDEF";

std::string target(const char* name) { return std::string(kSystem) + "\\" + name; }
std::string source(const char* name) { return std::string("E:\\Kit\\dlls_etc\\") + name; }
// Asks the staging code's own helper for the name, so the tests follow a change in how temporary
// names are built.
std::string temporary(const char* name) { return temporaryCopyPath(kSystem, kRun, name); }
// Names the two files the first test places beforehand. The comparison is case sensitive, and the
// list must stay in step with that test's setup.
bool theirs(const char* name) { return name == std::string("rtl70.bpl") || name == std::string("VSPELL32.OCX"); }

// Gives the raw digest bytes, the form a recorded copy holds; only the known-digest test turns
// them into hex.
std::string sha256(const std::string& bytes) {
    Sha256 sha;
    sha.feed(bytes.data(), bytes.size());
    return sha.finish();
}

std::string hex(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise give a
        // negative index. Byte 0xBA gives 'b' from its upper four bits and 'a' from its lower
        // four.
        out += "0123456789abcdef"[static_cast<unsigned char>(c) >> 4];
        out += "0123456789abcdef"[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// A fake machine with every source file in the kit folder and no system file present. Each content
// carries its own file's name, so a copy that lands under the wrong name shows in its bytes.
struct Kit : FakeHost {
    Kit() {
        for (const char* name : kSystemFileNames) setFile(source(name), std::string("ours: ") + name);
    }
    // Reads the record back from the fake registry, not from the staging object, so it sees what a
    // later start would find. A missing key or value gives an empty list; a value that cannot be
    // parsed fails the test that asked.
    std::vector<RecordedCopy> recorded() {
        const RegistryNode* record = find(kLocalMachine, std::string(kStagedRuns) + "\\" + kRun);
        std::vector<RecordedCopy> copies;
        if (record && record->values.count(kRecordCopies)) {
            EXPECT_TRUE(deserialized(record->values.at(kRecordCopies).data, copies));
        }
        return copies;
    }
    std::vector<std::string> temporaryFiles() {
        std::vector<std::string> out;
        // Finds leftovers by the run's name as a prefix, so it counts on temporary names beginning
        // with that name.
        for (const FoundFile& file : findFiles(kSystem, std::string(kRun) + "*")) out.push_back(file.name);
        return out;
    }
};

// One run's staging, with its record.
struct Staging {
    explicit Staging(Kit& k) : record(k, kRun), files(k, record) {}
    void prepare(CycleRecord& cycle) { files.prepare(cycle); }
    void cleanup(const CycleRecord& cycle) { files.cleanup(cycle); }
    // Must stay declared before files: members are built in declaration order, and files receives
    // this record in its constructor.
    RunRecord record;
    SystemFileStaging files;
};

}  // namespace

TEST(Sha256, KnownDigestsWhateverThePieces) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // The empty message reaches finish() without any feed. The 56-byte one leaves no room in its
    // 64-byte block for the padding byte and the 8-byte length, so padding spills into a second
    // block.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // SHA-256 works on 64-byte blocks: 63 makes pieces straddle block borders, 64 meets them
        // exactly, 1 fills them byte by byte, and 1000003 exceeds every message, so it all comes
        // in one piece.
        for (const std::size_t piece : {std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(1000003)}) {
            Sha256 sha;
            // The minimum shortens the last piece: a million bytes in pieces of 63 take 15873 full
            // pieces and then one of a single byte.
            for (std::size_t at = 0; at < c.message.size(); at += piece)
                sha.feed(c.message.data() + at, std::min(piece, c.message.size() - at));
            EXPECT_EQ(hex(sha.finish()), c.digest) << c.message.size() << " bytes in pieces of " << piece;
        }
    }
}

TEST(SystemFiles, CopiesTheMissingOnesWholeUnderTheirNamesAndRemovesExactlyThose) {
    Kit k;
    k.setFile(target("rtl70.bpl"), "theirs");
    // Read-only as well, so that the end of the test can tell that neither staging nor cleanup
    // altered the attribute.
    k.setFile(target("VSPELL32.OCX"), "theirs", true);
    CycleRecord record;
    Staging staging(k);
    // Before the first copy stands under its name, the record knows every copy by its bytes.
    std::vector<std::string> recordedAtFirstRename;
    // Runs inside prepare, just before a rename. Only the first non-empty snapshot is kept, so a
    // record filled entry by entry between renames would give a shorter list than the one
    // expected.
    k.beforeRename = [&](const std::string&) {
        if (recordedAtFirstRename.empty())
            for (const RecordedCopy& copy : k.recorded()) recordedAtFirstRename.push_back(copy.name);
    };
    staging.prepare(record);

    // The debugger library first, then the table in its order, each written under a name of the
    // run's own and renamed into place.
    std::vector<std::string> expected, names;
    for (const char* name : kSystemFileNames) {
        if (theirs(name)) continue;
        expected.push_back("rename " + temporary(name) + " -> " + target(name));
        names.push_back(name);
    }
    expected.push_back(kRegister);
    std::vector<std::string> staged;
    // Keeps just renames and program runs, so other events do not matter, while the order among
    // these two kinds, registration last, is still compared.
    for (const std::string& e : k.events)
        if (e.rfind("rename", 0) == 0 || e.rfind("run", 0) == 0) staged.push_back(e);
    EXPECT_EQ(staged, expected);
    EXPECT_EQ(recordedAtFirstRename, names);
    for (const RecordedCopy& copy : k.recorded()) {
        // Recomputed from the kit's contents: for BORdbk70.dll the text is "ours: BORdbk70.dll",
        // 18 bytes, and both size and digest must match it.
        const std::string bytes = "ours: " + copy.name;
        EXPECT_EQ(copy.size, bytes.size()) << copy.name;
        EXPECT_EQ(copy.digest, sha256(bytes)) << copy.name;
        EXPECT_EQ(k.files[target(copy.name.c_str())].bytes, bytes);
    }
    EXPECT_TRUE(k.temporaryFiles().empty());
    // Presence is indexed like kSystemFileNames, so reordering or extending that table shifts the
    // fixed numbers used here and in the later tests.
    EXPECT_EQ(record.presence[0], Presence::AbsentBefore);
    EXPECT_EQ(record.presence[6], Presence::PresentBefore);   // rtl70.bpl
    EXPECT_EQ(record.presence[20], Presence::PresentBefore);  // VSPELL32.OCX
    EXPECT_TRUE(k.boxes.empty());

    staging.cleanup(record);
    // Has to come before the subscripts below, which would themselves add an entry for a missing
    // file and hide its absence.
    for (const char* name : kSystemFileNames) EXPECT_EQ(k.has(target(name)), theirs(name)) << name;
    EXPECT_EQ(k.files[target("rtl70.bpl")].bytes, "theirs");
    EXPECT_TRUE(k.files[target("VSPELL32.OCX")].readOnly);
    EXPECT_TRUE(k.recorded().empty());
    EXPECT_TRUE(k.boxes.empty());
}

TEST(SystemFiles, NothingMissingOrIspebuildTouchesNoFileButStillRegisters) {
    // In the ispebuild pass the system files really are missing, so the absence of renames comes
    // from the flag; in the other pass it comes from the targets being there.
    for (bool ispebuild : {false, true}) {
        SCOPED_TRACE(ispebuild ? "ispebuild" : "every target present");
        Kit k;
        if (!ispebuild)
            for (const char* name : kSystemFileNames) k.setFile(target(name), "theirs");
        const auto filesBefore = k.files;
        CycleRecord record;
        record.ispebuild = ispebuild;
        Staging staging(k);
        staging.prepare(record);
        staging.cleanup(record);
        EXPECT_TRUE(k.eventsStartingWith("rename").empty());
        EXPECT_TRUE(k.eventsStartingWith("delete C:\\WINDOWS\\system32").empty());
        EXPECT_EQ(k.eventsStartingWith("run"), (std::vector<std::string>{kRegister}));
        EXPECT_EQ(k.files.size(), filesBefore.size());
        // NotExamined shows that the ispebuild run does not even look at the targets, rather than
        // finding them and leaving them.
        for (Presence p : record.presence)
            EXPECT_EQ(p, ispebuild ? Presence::NotExamined : Presence::PresentBefore);
    }
}

// A copy that fails leaves nothing under either name, in the middle of the file or at its start.
TEST(SystemFiles, FailedCopiesAreCountedInOneBoxAndLeaveNothing) {
    Kit k;
    // Leaves two names to copy, each failing in its own way: OC30.DLL has no source to open, and
    // vcl70.bpl runs out of room while being written.
    for (const char* name : kSystemFileNames)
        if (name != std::string("OC30.DLL") && name != std::string("vcl70.bpl")) k.setFile(target(name), "theirs");
    k.files.erase(source("OC30.DLL"));
    k.fullFolders.insert(kSystem);  // the medium fills up while vcl70.bpl is written
    k.files.erase(target("vcl70.bpl"));
    CycleRecord record;
    Staging staging(k);
    staging.prepare(record);
    EXPECT_EQ(record.copyErrorCount, 2);
    EXPECT_EQ(k.boxes, std::vector<std::string>{std::string("2") + kCopyErrors});
    EXPECT_EQ(k.events.back(), kRegister);  // registered after the box
    EXPECT_FALSE(k.has(target("OC30.DLL")));
    EXPECT_FALSE(k.has(target("vcl70.bpl")));
    EXPECT_TRUE(k.temporaryFiles().empty());
    EXPECT_TRUE(k.recorded().empty());
    // A failed copy never gets as far as its rename, so no partial file can appear under a real
    // name.
    EXPECT_TRUE(k.eventsStartingWith("rename").empty());
}

TEST(SystemFiles, TheSystemFolderIsTheOneWindowsReportsWhateverWindirSays) {
    // One value points to another folder and one is empty; both must give the same paths below the
    // reported system folder.
    for (const char* windir : {"D:\\Elsewhere", ""}) {
        SCOPED_TRACE(windir);
        Kit k;
        k.environment["windir"] = windir;
        CycleRecord record;
        Staging staging(k);
        staging.prepare(record);
        EXPECT_EQ(k.eventsStartingWith("rename").front(),
                  "rename " + temporary("BORdbk70.dll") + " -> " + target("BORdbk70.dll"));
        EXPECT_TRUE(k.boxes.empty());
        staging.cleanup(record);
        EXPECT_FALSE(k.has(target("BORdbk70.dll")));
    }
}

// Without its record entry a copy would outlive a killed run for good: then there is no copy.
TEST(SystemFiles, NoRecordNoCopyAndAMissingRegSvr32IsReported) {
    Kit k;
    k.missingPrograms.insert("RegSvr32.exe");
    // Refuses only the value that lists the copies, which must be enough to stop the copying.
    // Registration is still attempted, hence the second box.
    k.unwritableValues.insert(kRecordCopies);
    CycleRecord record;
    Staging(k).prepare(record);
    // Stops the test here if the count differs, since both boxes are indexed next.
    ASSERT_EQ(k.boxes.size(), 2u);
    EXPECT_EQ(k.boxes[0].rfind("Vantrel could not record the files it copies into the system32 folder (Access is denied), "
                               "so it copied none of them", 0), 0u) << k.boxes[0];
    EXPECT_EQ(k.boxes[1], "Could not open RegSvr32.exe to register the Debugger-Dll!");
    for (const char* name : kSystemFileNames) EXPECT_FALSE(k.has(target(name))) << name;
    EXPECT_TRUE(k.temporaryFiles().empty());
}

// A file that appears under a name while the copies are made is the machine's, never replaced.
TEST(SystemFiles, AFileThatAppearedMeanwhileIsNeitherReplacedNorRemoved) {
    Kit k;
    // The target is still absent when staging decides to copy it and appears only once the
    // temporary file is complete, the last moment before the rename.
    k.beforeRename = [&](const std::string& from) {
        if (from == temporary("vcl70.bpl")) k.setFile(target("vcl70.bpl"), "installed meanwhile");
    };
    CycleRecord record;
    Staging staging(k);
    staging.prepare(record);
    EXPECT_EQ(k.files[target("vcl70.bpl")].bytes, "installed meanwhile");
    // The entry turns from absent to present, which is what makes the cleanup below leave the file
    // alone.
    EXPECT_EQ(record.presence[13], Presence::PresentBefore);
    EXPECT_TRUE(k.temporaryFiles().empty());
    // The entry written before the rename must be withdrawn too, or a later start would take the
    // machine's file for a copy of this run.
    for (const RecordedCopy& copy : k.recorded()) EXPECT_NE(copy.name, "vcl70.bpl");
    EXPECT_TRUE(k.boxes.empty());
    staging.cleanup(record);
    EXPECT_EQ(k.files[target("vcl70.bpl")].bytes, "installed meanwhile");
}

// At a next start, with the launcher folder gone or not: a copy goes while it holds its recorded
// bytes; one the machine replaced since stays and is named; one that will not go stays recorded.
TEST(SystemFiles, AKilledRunsCopiesGoByTheirBytesAloneWithoutAnyKit) {
    Kit k;
    CycleRecord record;
    Staging staging(k);
    staging.prepare(record);
    // Killed: no cleanup. A copy cut short lies under its temporary name; the kit goes home.
    k.setFile(temporary("AMERICAN.VTD"), "ours: AMER");
    // With the sources gone there is nothing to compare against but the recorded size and digest.
    for (const char* name : kSystemFileNames) k.files.erase(source(name));
    k.setFile(target("CFX32.OCX"), "the machine's own since");
    k.undeletableFiles.insert(target("OC30.DLL"));
    k.files.erase(target("MFCANS32.DLL"));  // gone already
    // Drops anything said while staging, so the boxes compared below come from the removal alone.
    k.boxes.clear();

    // A second record object on the same run name stands for the next process: the removal gets
    // neither the first run's CycleRecord nor its staging object.
    RunRecord again(k, kRun);
    sayCopiesLeft(k, removeRecordedCopies(k, again, kSystem));
    EXPECT_EQ(k.files[target("CFX32.OCX")].bytes, "the machine's own since");
    EXPECT_TRUE(k.has(target("OC30.DLL")));
    // The cut-short AMERICAN.VTD does not match its recorded bytes, yet it goes: under a temporary
    // name the run's own prefix is enough.
    EXPECT_TRUE(k.temporaryFiles().empty());
    for (const char* name : kSystemFileNames) {
        if (name != std::string("CFX32.OCX") && name != std::string("OC30.DLL")) {
            EXPECT_FALSE(k.has(target(name))) << name;
        }
    }
    EXPECT_EQ(k.boxes, (std::vector<std::string>{
                           "Vantrel left these files in the system32 folder, although it had copied them there for the "
                           "IDE: they have changed since, so they are no longer Vantrel's copies but another program's: "
                           "CFX32.OCX.",
                           "Vantrel could not remove these files it had copied into the system32 folder: OC30.DLL. It "
                           "tries again at its next start. (Maybe a program still uses them?)"}));
    // Only the copy that could not be deleted is kept for another try. The changed CFX32.OCX and
    // the already missing MFCANS32.DLL are both dropped from the record.
    ASSERT_EQ(k.recorded().size(), 1u);
    EXPECT_EQ(k.recorded()[0].name, "OC30.DLL");

    // Once the file can be deleted, a second pass finishes the work. No box appears, so CFX32.OCX
    // is not reported again.
    k.undeletableFiles.clear();
    k.boxes.clear();
    sayCopiesLeft(k, removeRecordedCopies(k, again, kSystem));
    EXPECT_FALSE(k.has(target("OC30.DLL")));
    EXPECT_TRUE(k.recorded().empty());
    EXPECT_TRUE(k.boxes.empty());
}

TEST(SystemFiles, ARecordNamesNothingOutsideTheTable) {
    std::vector<RecordedCopy> copies;
    const std::string digest(32, 'd');
    // An unknown name is skipped while its neighbour is kept. Joined to the system folder,
    // "..\kernel32.dll" would lead to C:\WINDOWS\kernel32.dll. Case does not count in the lookup,
    // and the recorded spelling is returned as it stands.
    ASSERT_TRUE(deserialized(serialized({{"..\\kernel32.dll", 1, digest}, {"rtl70.BPL", 2, digest}}), copies));
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].name, "rtl70.BPL");
    // Unlike an unknown name, a malformed text is refused as a whole: one that is no complete
    // entry, one with a digest of 5 bytes instead of 32, and a good entry followed by a stray
    // character.
    for (const std::string& text : {std::string("3:abc"), serialized({{"rtl70.bpl", 1, "short"}}),
                                    serialized({{"rtl70.bpl", 1, digest}}) + "1"})
        EXPECT_FALSE(deserialized(text, copies)) << text;
}
