#include "staging/system_files/system_files.h"

#include "staging/locations.h"
#include "staging/message_text.h"
#include "staging/registration/self_registering.h"
#include "staging/system_files/recorded_copies.h"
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
const char kCopiesNotRecorded[] =
    "Vantrel could not record the files it copies into the system32 folder (%REASON%), so it copied none of "
    "them: without the record, a run that is ended before the IDE has closed would leave them there for good. "
    "(Maybe you are not logged in as an administrator?)";

}  // namespace

std::string systemFolderOf(Host& host) { return windowsFolder(host) + "\\system32"; }

bool SystemFileStaging::isServer(const std::string& path) {
    std::string reason;
    std::unique_ptr<ByteSource> file = host_.openForReading(path, reason);
    return file && exportsDllRegisterServer(*file);
}

SystemFileStaging::SystemFileStaging(Host& host, RunRecord& record)
    : host_(host),
      runRecord_(record),
      launcherFolder_(Locations::of(host).launcherFolder),
      systemFolder_(systemFolderOf(host)),
      registrations_(host, record) {}

std::string SystemFileStaging::source(std::size_t index) const {
    return launcherFolder_ + "\\dlls_etc\\" + kSystemFileNames[index];
}

std::string SystemFileStaging::target(std::size_t index) const {
    return systemFolder_ + "\\" + kSystemFileNames[index];
}

std::vector<std::size_t> SystemFileStaging::copyMissing(CycleRecord& record) {
    std::vector<std::size_t> copied;
    std::vector<RecordedCopy> copies;
    std::string reason;
    for (std::size_t i = 0; i < kSystemFileCount; ++i) {
        if (host_.fileExists(target(i))) {
            record.presence[i] = Presence::PresentBefore;
            continue;
        }
        record.presence[i] = Presence::AbsentBefore;
        RecordedCopy copy{kSystemFileNames[i], 0, {}};
        if (!copyAndDigest(host_, source(i), temporaryCopyPath(systemFolder_, runRecord_.name(), copy.name), copy,
                           reason)) {
            ++record.copyErrorCount;
            continue;
        }
        copies.push_back(std::move(copy));
        copied.push_back(i);
    }
    if (copied.empty()) return copied;
    // Recorded before any of them stands under its name: whatever ends the launcher from here on,
    // the next start knows each copy by its bytes.
    if (!runRecord_.write(kRecordCopies, serialized(copies), reason)) {
        for (const std::size_t i : copied)
            host_.deleteFile(temporaryCopyPath(systemFolder_, runRecord_.name(), kSystemFileNames[i]));
        host_.messageDlg(filledIn(kCopiesNotRecorded, "%REASON%", reason), BoxKind::Warning, BoxButtons::Ok);
        return {};
    }
    std::vector<std::size_t> placed;
    std::vector<RecordedCopy> kept;
    for (std::size_t n = 0; n < copied.size(); ++n) {
        const std::size_t i = copied[n];
        const std::string temporary = temporaryCopyPath(systemFolder_, runRecord_.name(), kSystemFileNames[i]);
        // Never over a file that appeared since it was looked for: that one is not ours.
        if (host_.renameWithoutReplacing(temporary, target(i), reason)) {
            placed.push_back(i);
            kept.push_back(copies[n]);
            continue;
        }
        host_.deleteFile(temporary);
        if (host_.fileExists(target(i)))
            record.presence[i] = Presence::PresentBefore;
        else
            ++record.copyErrorCount;
    }
    if (kept.size() != copies.size()) {
        if (kept.empty())
            runRecord_.erase(kRecordCopies);
        else
            runRecord_.write(kRecordCopies, serialized(kept), reason);
    }
    return placed;
}

void SystemFileStaging::prepare(CycleRecord& record) {
    record.copyErrorCount = 0;
    // The run-time files this run copied that register themselves: the IDE's installation
    // registered them, so the run does too, as their copies in the system folder.
    std::vector<std::string> servers;
    if (!record.ispebuild)
        for (const std::size_t i : copyMissing(record))
            if (i > 0 && isServer(target(i))) servers.push_back(target(i));
    if (record.copyErrorCount > 0)
        host_.messageDlg(std::to_string(record.copyErrorCount) + kCopyErrors, BoxKind::Warning, BoxButtons::Ok);

    if (!registrations_.stage(source(0), servers)) return;
    const std::string command = "RegSvr32.exe /s \"" + source(0) + "\"";
    if (!runSystemProgram(host_, "RegSvr32.exe", command))
        host_.messageDlg(kCannotRegister, BoxKind::Warning, BoxButtons::Ok);
}

void SystemFileStaging::cleanup(const CycleRecord&) {
    // Before the files go: a class that names a file must never outlive it.
    registrations_.putBack();
    // Only what still holds the bytes this run copied: a file the machine put in its place
    // meanwhile is its own. One that will not go stays recorded for the next start.
    sayCopiesLeft(host_, removeRecordedCopies(host_, runRecord_, systemFolder_));
}

}  // namespace vantrel
