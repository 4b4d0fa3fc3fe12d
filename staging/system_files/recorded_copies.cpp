/*
 * Copies files while taking their SHA-256, and later removes such copies from the system folder
 * only if size and digest still match what the run's record says. The record holds name, size and
 * digest of each copy as one text, which serialized() and deserialized() turn to and from a list.
 * removeRecordedCopies() works through that list, shortens the record to what must be tried again,
 * and returns the names that sayCopiesLeft() shows to the user.
 */
#include "staging/system_files/recorded_copies.h"

#include <memory>

#include "staging/ascii_case.h"
#include "staging/keys/length_fields.h"
#include "staging/message_text.h"
#include "staging/system_files/sha256.h"
#include "staging/system_files/system_files.h"

namespace vantrel {

namespace {

// Large enough that a run-time file of a few megabytes takes a handful of reads.
constexpr std::size_t kPiece = 256 * 1024;

const char kChanged[] =
    "Vantrel left these files in the system32 folder, although it had copied them there for the IDE: they have "
    "changed since, so they are no longer Vantrel's copies but another program's: %FILES%.";
const char kStuck[] =
    "Vantrel could not remove these files it had copied into the system32 folder: %FILES%. It tries again at its "
    "next start. (Maybe a program still uses them?)";

// The table is the limit on what a record can have deleted: a name with a path in it, such as
// "..\x.dll", equals no entry and is dropped.
bool known(const std::string& name) {
    for (const char* table : kSystemFileNames)
        if (equalNoCase(name, table)) return true;
    return false;
}

// The file's size and digest as it stands; false when it cannot be read.
bool digestOfFile(Host& host, const std::string& path, std::uint64_t& size, std::string& digest) {
    std::string reason;
    std::unique_ptr<ByteSource> file = host.openForReading(path, reason);
    if (!file) return false;
    Sha256 sha;
    size = 0;
    std::unique_ptr<char[]> piece(new char[kPiece]);
    // Fed piece by piece, so memory stays at kPiece whatever the file's size. A read of 0 means
    // the end or an error; failed() below tells which.
    for (std::size_t got; (got = file->read(piece.get(), kPiece)) > 0;) sha.feed(piece.get(), got), size += got;
    if (file->failed()) return false;
    digest = sha.finish();
    return true;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

std::string serialized(const std::vector<RecordedCopy>& copies) {
    std::string out;
    for (const RecordedCopy& copy : copies) {
        appendField(out, copy.name);
        appendField(out, std::to_string(copy.size));
        appendField(out, copy.digest);
    }
    return out;
}

// On false, `copies` may already hold the entries before the bad one, so the caller must not use
// it. An empty text is valid and gives an empty list. The digest is the 32 raw bytes of a SHA-256,
// not its 64 hexadecimal digits.
bool deserialized(std::string_view text, std::vector<RecordedCopy>& copies) {
    copies.clear();
    while (!text.empty()) {
        RecordedCopy copy;
        std::string size;
        if (!takeField(text, copy.name) || !takeField(text, size) || !takeField(text, copy.digest) ||
            !decimalNumber(size, 19, copy.size) || copy.digest.size() != 32)
            return false;
        // Nothing outside the table is ever the launcher's to remove.
        if (known(copy.name)) copies.push_back(std::move(copy));
    }
    return true;
}

// For the run name "R1" and "rtl70.bpl" this gives "R1.rtl70.bpl.tmp" in the system folder. The
// name can be worked out again from the run alone, which is how removeRecordedCopies() finds
// leftovers that no record lists.
std::string temporaryCopyPath(const std::string& systemFolder, const std::string& runName, const std::string& name) {
    return systemFolder + "\\" + runName + "." + name + ".tmp";
}

// The digest is taken from the very bytes being written, so the source is read only once. The
// caller fills in copy.name; copy.size changes even when the copy fails, copy.digest only on
// success.
bool copyAndDigest(Host& host, const std::string& from, const std::string& to, RecordedCopy& copy, std::string& reason) {
    std::unique_ptr<ByteSource> source = host.openForReading(from, reason);
    if (!source) return false;
    std::unique_ptr<ByteSink> target = host.createForWriting(to, reason);
    if (!target) return false;
    Sha256 sha;
    copy.size = 0;
    std::unique_ptr<char[]> piece(new char[kPiece]);
    bool whole = true;
    for (std::size_t got; whole && (got = source->read(piece.get(), kPiece)) > 0;) {
        sha.feed(piece.get(), got);
        copy.size += got;
        whole = target->write(piece.get(), got);
    }
    // The read error is asked for first, because a failed read ends the loop just as the end of
    // the file does, with `whole` still true.
    if (source->failed()) whole = false, reason = source->failureReason();
    else if (!whole) reason = target->failureReason();
    // On the medium before its rename: after a power cut the name stands for the whole file or none.
    else if (!target->flushToMedium() || !target->close()) whole = false, reason = target->failureReason();
    // Let go of before the delete below, since Windows may refuse to delete a file that is still
    // open.
    target.reset();
    if (!whole) {
        host.deleteFile(to);
        return false;
    }
    copy.digest = sha.finish();
    return true;
}

// Each recorded copy ends in one of four ways: already gone or deleted, and forgotten; changed,
// and reported but forgotten; stuck, and both reported and kept in the record for another try.
CopiesRemoved removeRecordedCopies(Host& host, RunRecord& record, const std::string& systemFolder) {
    CopiesRemoved left;
    // A crash between a copy and its rename leaves the temporary file alone, recorded or not.
    for (const char* name : kSystemFileNames) {
        const std::string temporary = temporaryCopyPath(systemFolder, record.name(), name);
        if (host.fileExists(temporary)) host.clearReadOnly(temporary), host.deleteFile(temporary);
    }
    std::string text;
    std::vector<RecordedCopy> copies, kept;
    if (!record.read(kRecordCopies, text)) return left;
    if (!deserialized(text, copies)) {
        // Nothing in it can be told to be ours.
        record.erase(kRecordCopies);
        return left;
    }
    for (const RecordedCopy& copy : copies) {
        const std::string path = systemFolder + "\\" + copy.name;
        if (!host.fileExists(path)) continue;
        std::uint64_t size = 0;
        std::string digest;
        // Unreadable means its contents cannot be compared, so it is not deleted on suspicion but
        // counts as stuck.
        if (!digestOfFile(host, path, size, digest)) {
            left.stuck.push_back(copy.name);
            kept.push_back(copy);
            continue;
        }
        // Not put into `kept`: once its bytes differ, no later run may touch the file or report it
        // again.
        if (size != copy.size || digest != copy.digest) {
            left.changed.push_back(copy.name);
            continue;
        }
        host.clearReadOnly(path);
        host.deleteFile(path);
        if (host.fileExists(path)) left.stuck.push_back(copy.name), kept.push_back(copy);
    }
    std::string reason;
    // With three copies recorded and one stuck, the record is rewritten to name that one; with all
    // three stuck it is left as it stands.
    if (kept.empty())
        record.erase(kRecordCopies);
    else if (kept.size() != copies.size())
        record.write(kRecordCopies, serialized(kept), reason);
    return left;
}

// Both messages can appear in one call, the changed files first; with both lists empty nothing is
// shown.
void sayCopiesLeft(Host& host, const CopiesRemoved& left) {
    if (!left.changed.empty())
        host.messageDlg(filledIn(kChanged, "%FILES%", joined(left.changed)), BoxKind::Warning, BoxButtons::Ok);
    if (!left.stuck.empty())
        host.messageDlg(filledIn(kStuck, "%FILES%", joined(left.stuck)), BoxKind::Error, BoxButtons::Ok);
}

}  // namespace vantrel
