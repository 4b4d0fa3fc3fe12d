#include "staging/system_files/system_files.h"

#include "staging/ascii_case.h"
#include "staging/locations.h"
#include "staging/registration/self_registering.h"
#include "staging/system_files/staged_journal.h"
#include "staging/system_program.h"

namespace vantrel {

const std::array<const char*, kSystemFileCount> kSystemFileNames = {
    "BORdbk70.dll",
    "AMERICAN.VTD", "CFX32.OCX",    "MFCANS32.DLL", "OC30.DLL",          "qtintf70.dll",
    "rtl70.bpl",    "stdvcl32.dll", "stdvcl40.dll", "VCF132.OCX",        "VCFI32.OCX",
    "VCFIDL32.DLL", "VCFIWZ32.DLL", "vcl70.bpl",    "vclactnband70.bpl", "vcljpg70.bpl",
    "vclshlctrls70.bpl", "vclsmp70.bpl", "vclx70.bpl", "VSPELL32.DLL",   "VSPELL32.OCX",
};

namespace {

const char kCopyErrors[] =
    " erorrs during copying important system32-Files. (Maybe you are not logged in as an administrator?)";
const char kCannotRegister[] = "Could not open RegSvr32.exe to register the Debugger-Dll!";
const char kJournalNotWritten[] =
    "Could not record the copied system32-Files in the working folder. If Vantrel is stopped "
    "before the IDE has closed, those files stay in the system32 folder.";

// The system folder as Windows reports it: a variable the user sets would move every copy and
// every deletion of an elevated launcher wherever it points.
std::string systemFolderOf(Host& host) { return windowsFolder(host) + "\\system32"; }

// Deletes the staged files a journal names: an entry counts only where it names one of our
// targets exactly, and only while that file still holds the bytes of the kit's own (a file
// that differs was put there by someone else since). True when none of them is left.
bool deleteNamedFiles(Host& host, ByteSource& journal, const std::string& kit) {
    const std::string systemFolder = systemFolderOf(host);
    bool allGone = true;
    for (const std::string& staged : readStagedJournal(journal)) {
        const auto slash = staged.find_last_of('\\');
        if (slash == std::string::npos || !equalNoCase(staged.substr(0, slash), systemFolder)) continue;
        const std::string name = staged.substr(slash + 1);
        for (const char* known : kSystemFileNames) {
            if (!equalNoCase(name, known)) continue;
            const std::string target = systemFolder + "\\" + known;
            if (sameBytes(host, target, kit + "\\dlls_etc\\" + known)) {
                host.clearReadOnly(target);
                host.deleteFile(target);
                if (host.fileExists(target)) allGone = false;
            }
            break;
        }
    }
    return allGone;
}

}  // namespace

bool SystemFileStaging::isServer(const std::string& path) {
    std::string reason;
    std::unique_ptr<ByteSource> file = host_.openForReading(path, reason);
    return file && exportsDllRegisterServer(*file);
}

SystemFileStaging::SystemFileStaging(Host& host, const std::string& workingFolder, RunRecord& record)
    : host_(host),
      launcherFolder_(Locations::of(host).launcherFolder),
      systemFolder_(systemFolderOf(host)),
      journal_(stagedJournalPath(workingFolder)),
      registrations_(host, record) {}

std::string SystemFileStaging::source(std::size_t index) const {
    return launcherFolder_ + "\\dlls_etc\\" + kSystemFileNames[index];
}

std::string SystemFileStaging::target(std::size_t index) const {
    return systemFolder_ + "\\" + kSystemFileNames[index];
}

void SystemFileStaging::prepare(CycleRecord& record) {
    record.copyErrorCount = 0;
    bool journalFailed = false;
    // The run-time files this run copied that register themselves: the IDE's installation
    // registered them, so the run does too, as their copies in the system folder.
    std::vector<std::string> servers;
    if (!record.ispebuild) {
        bool journalTried = false;
        for (std::size_t i = 0; i < kSystemFileCount; ++i) {
            if (host_.fileExists(target(i))) {
                record.presence[i] = Presence::PresentBefore;
                continue;
            }
            record.presence[i] = Presence::AbsentBefore;
            // Written ahead, so a crash during the run leaves nothing the journal does not name.
            if (!journalTried) {
                std::string reason;
                journalHold_ = host_.createHeldFile(journal_, reason);
                journalTried = true;
            }
            if (!journalHold_ || !journalHold_->appendLine(target(i))) journalFailed = true;
            if (!host_.copyFile(source(i), target(i))) {
                ++record.copyErrorCount;
            } else if (i > 0 && isServer(target(i))) {
                servers.push_back(target(i));
            }
        }
    }
    if (record.copyErrorCount > 0)
        host_.messageDlg(std::to_string(record.copyErrorCount) + kCopyErrors, BoxKind::Warning, BoxButtons::Ok);
    if (journalFailed) host_.messageDlg(kJournalNotWritten, BoxKind::Warning, BoxButtons::Ok);

    if (!registrations_.stage(source(0), servers)) return;
    const std::string command = "RegSvr32.exe /s \"" + source(0) + "\"";
    if (!runSystemProgram(host_, "RegSvr32.exe", command))
        host_.messageDlg(kCannotRegister, BoxKind::Warning, BoxButtons::Ok);
}

void SystemFileStaging::cleanup(const CycleRecord& record) {
    // Before the files go: a class that names a file must never outlive it.
    registrations_.putBack();
    bool allGone = true;
    for (std::size_t i = 0; i < kSystemFileCount; ++i) {
        if (record.presence[i] != Presence::AbsentBefore) continue;
        // The copy of a read-only source is read-only too; it is ours, so it may go.
        host_.clearReadOnly(target(i));
        host_.deleteFile(target(i));
        if (host_.fileExists(target(i))) allGone = false;
    }
    // A file that would not go stays in the journal, so the next start tries again.
    const bool journalWritten = journalHold_ != nullptr;
    journalHold_.reset();
    if (allGone && journalWritten) host_.deleteFile(journal_);
}

void deleteJournalledFiles(Host& host, const std::string& folder, const std::string& kit) {
    const std::string journal = stagedJournalPath(folder);
    std::string reason;
    std::unique_ptr<HeldFile> held = host.holdFile(journal, reason);
    if (!held) return;
    const bool allGone = deleteNamedFiles(host, *held->contents(), kit);
    held.reset();
    if (allGone) host.deleteFile(journal);
}

void deleteEarlierJournalledFiles(Host& host, const std::string& temporaryFolder) {
    const std::string journal = stagedJournalPath(temporaryFolder);
    std::string reason;
    // Any program of the user's can write that folder: read through a hold, each entry checked.
    std::unique_ptr<HeldFile> held = host.fileExists(journal) ? host.holdFile(journal, reason) : nullptr;
    if (!held) return;
    const bool allGone = deleteNamedFiles(host, *held->contents(), Locations::of(host).launcherFolder);
    held.reset();
    if (allGone) host.deleteFile(journal);
}

}  // namespace vantrel
