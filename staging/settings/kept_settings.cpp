#include "staging/settings/kept_settings.h"

#include "staging/ascii_case.h"
#include "staging/message_text.h"
#include "staging/retried_rename.h"
#include "staging/keys/ide_key.h"
#include "staging/keys/key_removal.h"
#include "staging/registry_files/registry_editor.h"
#include "staging/registry_files/restored_key_check.h"
#include "staging/relocation/held_relocation.h"
#include "staging/relocation/template_stream.h"

namespace vantrel {

namespace {

// In the location-free form of the settings, this stands where this run's IDE root stood.
const char kRootMark[] = "%VANTREL_IDE_ROOT%";
const char kNotSaved[] =
    "Could not keep the IDE's settings in \"%FOLDER%\": %REASON%. The settings kept there before are unchanged.";
const char kNotBroughtBack[] =
    "Could not bring back the IDE's settings kept in \"%FILE%\": %REASON%. The IDE starts without them; they "
    "stay as they are in the launcher folder.";
const char kNoExport[] = "the registry editor wrote no export of HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0";
const char kNoEditor[] = "regedit.exe could not be started";
const char kForeignExport[] = "the registry editor's export names other keys or is no REGEDIT4 file";
const char kNotImported[] = "the registry editor did not write them into the registry";
const char kEmptySettings[] = "REGEDIT4\r\n\r\n";
const char kStaleExport[] = "an earlier export of the registry editor could not be removed";
// The last line of every kept settings file, a comment to regedit.exe: a new file that
// ends with it was written whole.
const char kEndLine[] = "; end of the kept settings\r\n";

// A new file left by a save that never reached its rename, by any machine that shares the
// folder, goes once it is older than any save could take: a day, whatever the clocks of the
// machines say to each other.
constexpr std::uint64_t kLeftoverAge = 24ull * 60 * 60 * 10'000'000;
constexpr char kNewFiles[] = "registry_user.REG.*";

bool isNewFile(const std::string& name) {
    return name.size() > 4 && equalNoCase(std::string_view(name).substr(name.size() - 4), ".new");
}

// True when the file ends with kEndLine; reads it once, in fixed memory.
bool endsWhole(Host& host, const std::string& path) {
    std::string reason;
    std::unique_ptr<ByteSource> file = host.openForReading(path, reason);
    if (!file) return false;
    const std::string_view end(kEndLine);
    std::string tail;
    char buffer[4096];
    for (std::size_t n; (n = file->read(buffer, sizeof buffer)) > 0;) {
        tail.append(buffer, n);
        if (tail.size() > end.size()) tail.erase(0, tail.size() - end.size());
    }
    return !file->failed() && tail == end;
}

}  // namespace

KeptSettings::KeptSettings(Host& host, const std::string& launcherFolder, const std::string& workingFolder,
                           RunRecord& record)
    : host_(host),
      userKey_(ideKeyUnder(kCurrentUserName)),
      root_(replacementText(launcherFolder, host.codePage())),
      folder_(launcherFolder + "\\Settings"),
      saved_(folder_ + "\\registry_user.REG"),
      // Its own name for every machine and process: on a share two machines may save at once,
      // and neither may rename the other's file.
      next_(saved_ + "." + host.computerName() + "." + std::to_string(host.processId()) + ".new"),
      export_(workingFolder + "\\registry_user_export.REG"),
      relocated_(workingFolder + "\\registry_user_settings.REG"),
      launcherFolder_(launcherFolder),
      record_(record) {}

std::string KeptSettings::newestWholeNewFile() {
    std::string newest;
    std::uint64_t newestTime = 0;
    for (const FoundFile& file : host_.findFiles(folder_, kNewFiles)) {
        const std::string path = folder_ + "\\" + file.name;
        if (isNewFile(file.name) && (newest.empty() || file.lastWritten > newestTime) && endsWhole(host_, path))
            newest = path, newestTime = file.lastWritten;
    }
    return newest;
}

void KeptSettings::bringBack() {
    // A replacing rename on a FAT stick deletes the old file before it renames the new
    // one; pulled out in between, only the new file stands, whole. It is read where it stands:
    // on a share it may be another machine's, which that machine is about to rename itself.
    std::string source = host_.fileExists(saved_) ? saved_ : newestWholeNewFile();
    // That machine may rename it while this one looks: then the settings stand under their name.
    if (source.empty() && host_.fileExists(saved_)) source = saved_;
    if (source.empty()) return settingsInUse();
    kept_ = Kept::NotBroughtBack;
    // The launcher folder may be anybody's share: what it holds is checked like a leftover
    // in the temporary folder, and held from the check to the relocation.
    std::string reason;
    std::unique_ptr<HeldFile> saved;
    Vouching vouching = holdAndCheck(host_, source, userKey_, saved, reason);
    if (vouching == Vouching::Unopened && source != saved_ && host_.fileExists(saved_)) {
        source = saved_;
        vouching = holdAndCheck(host_, source, userKey_, saved, reason);
    }
    switch (vouching) {
    case Vouching::Unopened: return notBroughtBack(source, reason);
    case Vouching::Rejected:
        setAside(host_, source, userKey_);
        return settingsInUse();  // set aside: this run's settings may take their place
    case Vouching::Vouched: break;
    }
    HeldRelocation copy = relocateAndHold(host_, source, relocated_, kRootMark, root_);
    // Relocated: on a share it may be another machine's new file, which that machine renames.
    saved.reset();
    if (!copy.hold) return notBroughtBack(source, copy.reason);
    // In place of what the template gave the user key, so that a value the IDE deleted
    // stays deleted and one the template also sets keeps the user's data.
    removeKey(host_, kCurrentUser, kIdeKey);
    const bool imported = importRegistryFile(host_, relocated_) &&
                          holdsWhatFileNames(host_, *copy.hold->contents(), kCurrentUser, kCurrentUserName, kIdeKey);
    copy.hold.reset();
    host_.deleteFile(relocated_);
    if (!imported) return notBroughtBack(source, kNotImported);
    settingsInUse();
}

void KeptSettings::settingsInUse() {
    kept_ = Kept::Ours;
    std::string reason;
    record_.write(kRecordKeptSettings, launcherFolder_, reason);
}

void KeptSettings::settingsPutAway() {
    kept_ = Kept::Unknown;
    record_.erase(kRecordKeptSettings);
}

void KeptSettings::saveInterrupted(RunRecord& interrupted, bool keep) {
    std::string kit;
    if (!interrupted.read(kRecordKeptSettings, kit)) return;
    if (keep && equalNoCase(kit, launcherFolder_)) {
        kept_ = Kept::Ours;
        writeSettings();
        kept_ = Kept::Unknown;
    }
    interrupted.erase(kRecordKeptSettings);
}

void KeptSettings::save() {
    if (kept_ != Kept::Ours) return;
    writeSettings();
    settingsPutAway();
}

void KeptSettings::writeSettings() {
    std::string reason;
    // An export left by an interrupted save must not pass for this one.
    if (host_.fileExists(export_) && !host_.deleteFile(export_)) return warnNotSaved(kStaleExport);
    if (!exportRegistryKey(host_, export_, userKey_)) return warnNotSaved(kNoEditor);
    std::unique_ptr<HeldFile> exported;
    if (host_.fileExists(export_)) {
        switch (holdAndCheck(host_, export_, userKey_, exported, reason)) {
        case Vouching::Unopened: return warnNotSaved(reason);
        case Vouching::Rejected:
            host_.deleteFile(export_);
            return warnNotSaved(kForeignExport);
        case Vouching::Vouched: break;
        }
    } else if (host_.keyExists(kCurrentUser, kIdeKey)) {
        return warnNotSaved(kNoExport);
    }

    // Written beside the kept settings and on the medium before one rename puts it in
    // their place: a pulled stick or a full medium leaves the old file or the new one.
    bool whole = host_.createFolder(folder_, reason);
    std::unique_ptr<ByteSink> next = whole ? host_.createForWriting(next_, reason) : nullptr;
    whole = next != nullptr;
    if (whole && exported) {
        std::unique_ptr<ByteSource> source = exported->contents();
        switch (relocateStream(*source, *next, root_, kRootMark, host_.codePage())) {
        case StreamOutcome::Done: break;
        case StreamOutcome::ReadFailed: whole = false, reason = source->failureReason(); break;
        case StreamOutcome::WriteFailed: whole = false, reason = next->failureReason(); break;
        }
    } else if (whole) {
        // No key: the IDE left no settings, and that is what comes back.
        whole = next->write(kEmptySettings, sizeof kEmptySettings - 1);
        if (!whole) reason = next->failureReason();
    }
    if (whole && !next->write(kEndLine, sizeof kEndLine - 1)) whole = false, reason = next->failureReason();
    if (whole && !(next->flushToMedium() && next->close())) whole = false, reason = next->failureReason();
    next.reset();
    // One step puts it in place, replacing what another machine may have put there a moment
    // ago: the kit then holds this machine's settings whole, until a later save replaces them.
    if (whole) whole = renameRetrying(host_, next_, saved_, reason);
    if (!whole) host_.deleteFile(next_);
    exported.reset();
    host_.deleteFile(export_);
    // Only beside settings that are whole in place: a new file may be all there is of them.
    if (whole) removeStaleNewFiles();
    if (!whole) warnNotSaved(reason);
}

void KeptSettings::removeStaleNewFiles() {
    const std::uint64_t now = host_.currentTime();
    for (const FoundFile& file : host_.findFiles(folder_, kNewFiles))
        if (isNewFile(file.name) && file.lastWritten + kLeftoverAge < now) host_.deleteFile(folder_ + "\\" + file.name);
}

void KeptSettings::warnNotSaved(const std::string& reason) {
    host_.messageDlg(filledIn(filledIn(kNotSaved, "%FOLDER%", shownPath(folder_)), "%REASON%", reason), BoxKind::Warning,
                     BoxButtons::Ok);
}

void KeptSettings::notBroughtBack(const std::string& file, const std::string& reason) {
    host_.messageDlg(filledIn(filledIn(kNotBroughtBack, "%FILE%", shownPath(file)), "%REASON%", reason), BoxKind::Error,
                     BoxButtons::Ok);
}

}  // namespace vantrel
