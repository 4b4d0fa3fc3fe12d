/*
 * Puts the run-time files into system32 for one run and takes them out again. prepare() first
 * undoes an interrupted run, then notes for each file whether it was there before, journals and
 * copies the absent ones, and registers the first. cleanup() needs that same record, since it
 * deletes only what is marked absent before. The journal outlives a crash, so the next prepare()
 * can find the copies by it.
 */
#include "staging/system_files.h"

#include <algorithm>
#include <cctype>

#include "staging/locations.h"
#include "staging/staged_journal.h"
#include "staging/system_program.h"

namespace vantrel {

// The order matters: an entry's index also selects its slot in the record's presence, and entry 0
// is the one prepare() registers.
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

// The four-iterator std::equal also demands equal lengths, so "rtl70" does not match "rtl70.bpl".
// The casts keep toupper() defined for bytes above 127, which a signed char holds as negative
// numbers.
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
      journal_(stagedJournalPath(host.environmentValue("temp"))) {}

std::string SystemFileStaging::source(std::size_t index) const {
    return launcherFolder_ + "\\dlls_etc\\" + kSystemFileNames[index];
}

std::string SystemFileStaging::target(std::size_t index) const {
    return windowsFolder_ + "\\system32\\" + kSystemFileNames[index];
}

void SystemFileStaging::recoverInterruptedRun() {
    if (!host_.fileExists(journal_)) return;
    // A line is a full path: "C:\Windows\system32\rtl70.bpl" gives the name "rtl70.bpl". Without a
    // backslash npos + 1 wraps to 0, and the whole line is the name.
    for (const std::string& staged : readStagedJournal(host_, journal_)) {
        // Only files of ours, and only while they still hold our bytes: a file that
        // differs was put there by someone else since.
        const std::string name = staged.substr(staged.find_last_of('\\') + 1);
        for (std::size_t i = 0; i < kSystemFileCount; ++i) {
            if (!sameNameIgnoringCase(name, kSystemFileNames[i])) continue;
            if (sameBytes(host_, staged, source(i))) {
                host_.clearReadOnly(staged);
                host_.deleteFile(staged);
            }
            break;
        }
    }
    host_.deleteFile(journal_);
}

void SystemFileStaging::prepare(CycleRecord& record) {
    recoverInterruptedRun();

    record.copyErrorCount = 0;
    bool journalFailed = false;
    if (!record.ispebuild) {
        for (std::size_t i = 0; i < kSystemFileCount; ++i) {
            // A file already there is neither overwritten nor journaled, and its mark keeps
            // cleanup() away from it.
            if (host_.fileExists(target(i))) {
                record.presence[i] = Presence::PresentBefore;
                continue;
            }
            record.presence[i] = Presence::AbsentBefore;
            // Written ahead, so a crash during the run leaves nothing the journal does not name.
            if (!host_.appendLineDurably(journal_, target(i))) journalFailed = true;
            // A failed copy keeps its AbsentBefore mark, so cleanup() also goes after whatever
            // part of it reached the folder.
            if (!host_.copyFile(source(i), target(i))) ++record.copyErrorCount;
        }
    }
    if (record.copyErrorCount > 0)
        host_.messageDlg(std::to_string(record.copyErrorCount) + kCopyErrors, BoxKind::Warning, BoxButtons::Ok);
    if (journalFailed) host_.messageDlg(kJournalNotWritten, BoxKind::Warning, BoxButtons::Ok);

    // Registered from the launcher folder, so this does not depend on the system32 copy, which
    // ispebuild may have skipped; the quotes keep a path with spaces together.
    const std::string command = "RegSvr32.exe /s \"" + source(0) + "\"";
    if (!runSystemProgram(host_, "RegSvr32.exe", command))
        host_.messageDlg(kCannotRegister, BoxKind::Warning, BoxButtons::Ok);
}

void SystemFileStaging::cleanup(const CycleRecord& record) {
    bool allGone = true;
    for (std::size_t i = 0; i < kSystemFileCount; ++i) {
        if (record.presence[i] != Presence::AbsentBefore) continue;
        // The copy of a read-only source is read-only too; it is ours, so it may go.
        host_.clearReadOnly(target(i));
        host_.deleteFile(target(i));
        // The file's absence counts, not the result of the delete, so one that was never copied
        // passes as gone.
        if (host_.fileExists(target(i))) allGone = false;
    }
    // A file that would not go stays in the journal, so the next run tries again.
    if (allGone && host_.fileExists(journal_)) host_.deleteFile(journal_);
}

}  // namespace vantrel
