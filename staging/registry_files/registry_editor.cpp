/*
 * Runs regedit.exe for exports and imports, and handles registry files before and after: holding,
 * checking, copying, setting aside and telling the user. The import checks nothing itself, so a
 * file that may be anybody's has to pass holdAndCheck first, and its hold has to live on through
 * the import. A rejected file is no longer held when setAside gets to rename it.
 */
#include "staging/registry_files/registry_editor.h"

#include "staging/message_text.h"
#include "staging/retried_rename.h"
#include "staging/registry_files/registry_file_check.h"
#include "staging/system_program.h"

namespace vantrel {

namespace {

const char kRegedit[] = "regedit.exe";
const char kRejected[] =
    "The registry file \"%FILE%\" was not imported because it names keys outside %KEY% "
    "or is no REGEDIT4 file. ";
const char kSetAside[] = "It has been renamed to \"%FILE%\".";
const char kNotSetAside[] = "It could not be renamed; delete it before Vantrel is started again.";
const char kCannotRestore[] = "Could not open regedit.exe in order to restore the original values!";
const char kCannotCheck[] = "Could not open \"%FILE%\" to check it before importing it: %REASON%";

}  // namespace

bool exportRegistryKey(Host& host, const std::string& file, const std::string& fullKey) {
    return runSystemProgram(host, kRegedit, std::string(kRegedit) + " /a " + quoted(file) + " " + quoted(fullKey));
}

bool importRegistryFile(Host& host, const std::string& file) {
    return runSystemProgram(host, kRegedit, std::string(kRegedit) + " /s " + quoted(file));
}

Vouching holdAndCheck(Host& host, const std::string& file, const std::string& fullKey,
                      std::unique_ptr<HeldFile>& hold, std::string& reason) {
    hold = host.holdFile(file, reason);
    if (!hold) return Vouching::Unopened;
    // The check reads through the hold instead of opening the path again, so it sees the very file
    // that stays held. A read that fails midway ends as Rejected too; `reason` is filled only for
    // Unopened.
    if (namesOnlyKey(*hold->contents(), fullKey)) return Vouching::Vouched;
    hold.reset();
    return Vouching::Rejected;
}

std::unique_ptr<HeldFile> copyAndHold(Host& host, HeldFile& from, const std::string& path, std::string& reason) {
    std::unique_ptr<ByteSink> sink = host.createForWriting(path, reason);
    if (!sink) return nullptr;
    std::unique_ptr<ByteSource> source = from.contents();
    bool copied = true;
    char buffer[16384];
    for (std::size_t n; copied && (n = source->read(buffer, sizeof buffer)) > 0;) copied = sink->write(buffer, n);
    // A read of 0 bytes means the end or a failure, so the source is asked which it was. The
    // sink's close counts as part of the copy: without it, a write that fails only on closing
    // would pass for a complete file.
    if (source->failed()) copied = false, reason = source->failureReason();
    else if (!copied || !sink->close()) copied = false, reason = sink->failureReason();
    // The sink is let go before the path is opened again for the hold or deleted.
    sink.reset();
    std::unique_ptr<HeldFile> hold = copied ? host.holdFile(path, reason) : nullptr;
    // Covers a failed copy as well as a good copy that could not be held.
    if (!hold) host.deleteFile(path);
    return hold;
}

void sayCannotRestore(Host& host) { host.messageDlg(kCannotRestore, BoxKind::Error, BoxButtons::Ok); }

void sayCannotCheck(Host& host, const std::string& file, const std::string& reason) {
    host.messageDlg(filledIn(filledIn(kCannotCheck, "%FILE%", shownPath(file)), "%REASON%", reason), BoxKind::Error,
                    BoxButtons::Ok);
}

void setAside(Host& host, const std::string& file, const std::string& fullKey) {
    const std::string aside = file + ".rejected";
    std::string reason;
    // Renamed before the box is shown, because the second sentence depends on how it went. The
    // ending is added to the whole name: backup.reg becomes backup.reg.rejected.
    const bool renamed = renameRetrying(host, file, aside, reason);
    host.messageDlg(filledIn(filledIn(kRejected, "%FILE%", shownPath(file)), "%KEY%", fullKey) +
                        (renamed ? filledIn(kSetAside, "%FILE%", shownPath(aside)) : std::string(kNotSetAside)),
                    BoxKind::Error, BoxButtons::Ok);
}

}  // namespace vantrel
