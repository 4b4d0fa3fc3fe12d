#include "staging/system_files/system_files.h"

#include <algorithm>
#include <cctype>

#include "staging/locations.h"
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
    "Could not record the copied system32-Files in the temporary folder. If Vantrel is stopped "
    "before the IDE has closed, those files stay in the system32 folder.";

bool sameNameIgnoringCase(const std::string& a, const char* b) {
    return std::equal(a.begin(), a.end(), b, b + std::char_traits<char>::length(b),
                      [](char x, char y) { return std::toupper(static_cast<unsigned char>(x)) ==
                                                  std::toupper(static_cast<unsigned char>(y)); });
}

}  // namespace

SystemFileStaging::SystemFileStaging(Host& host)
    : host_(host),
      launcherFolder_(Locations::of(host).launcherFolder),
      windowsFolder_(host.environmentValue("windir")),
      journal_(stagedJournalPath(host.environmentValue("temp"))),
      registration_(host, source(0), host.environmentValue("temp")) {}

std::string SystemFileStaging::source(std::size_t index) const {
    return launcherFolder_ + "\\dlls_etc\\" + kSystemFileNames[index];
}

std::string SystemFileStaging::target(std::size_t index) const {
    return windowsFolder_ + "\\system32\\" + kSystemFileNames[index];
}

void SystemFileStaging::recoverInterruptedRun() {
    if (!host_.fileExists(journal_)) return;
    // Nobody held the journal since the last run ended, and any program can write the
    // temporary folder: an entry counts only where it names one of our targets exactly.
    const std::string targetFolder = windowsFolder_ + "\\system32";
    for (const std::string& staged : readStagedJournal(host_, journal_)) {
        const auto slash = staged.find_last_of('\\');
        if (slash == std::string::npos || !sameNameIgnoringCase(staged.substr(0, slash), targetFolder.c_str()))
            continue;
        const std::string name = staged.substr(slash + 1);
        for (std::size_t i = 0; i < kSystemFileCount; ++i) {
            if (!sameNameIgnoringCase(name, kSystemFileNames[i])) continue;
            // Only while it still holds our bytes: a file that differs was put there by
            // someone else since.
            if (sameBytes(host_, target(i), source(i))) {
                host_.clearReadOnly(target(i));
                host_.deleteFile(target(i));
            }
            break;
        }
    }
    host_.deleteFile(journal_);
}

void SystemFileStaging::prepare(CycleRecord& record) {
    recoverInterruptedRun();
    registration_.recoverInterruptedRun();

    record.copyErrorCount = 0;
    bool journalFailed = false;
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
            if (!host_.copyFile(source(i), target(i))) ++record.copyErrorCount;
        }
    }
    if (record.copyErrorCount > 0)
        host_.messageDlg(std::to_string(record.copyErrorCount) + kCopyErrors, BoxKind::Warning, BoxButtons::Ok);
    if (journalFailed) host_.messageDlg(kJournalNotWritten, BoxKind::Warning, BoxButtons::Ok);

    registration_.backUp();
    const std::string command = "RegSvr32.exe /s \"" + source(0) + "\"";
    if (!runSystemProgram(host_, "RegSvr32.exe", command))
        host_.messageDlg(kCannotRegister, BoxKind::Warning, BoxButtons::Ok);
}

void SystemFileStaging::cleanup(const CycleRecord& record) {
    registration_.putBack();
    bool allGone = true;
    for (std::size_t i = 0; i < kSystemFileCount; ++i) {
        if (record.presence[i] != Presence::AbsentBefore) continue;
        // The copy of a read-only source is read-only too; it is ours, so it may go.
        host_.clearReadOnly(target(i));
        host_.deleteFile(target(i));
        if (host_.fileExists(target(i))) allGone = false;
    }
    // A file that would not go stays in the journal, so the next run tries again.
    const bool journalWritten = journalHold_ != nullptr;
    journalHold_.reset();
    if (allGone && journalWritten) host_.deleteFile(journal_);
}

}  // namespace vantrel
