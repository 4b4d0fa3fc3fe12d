#pragma once
// The files a run copies into the system folder, each known by its name, its size and the SHA-256
// of the bytes copied, kept in the run's record before the copy stands under its name. A file goes
// again only while it still holds exactly those bytes, whether or not the launcher folder it came
// from is at hand: one that differs is the machine's own by now.
//
// A copy is made under a temporary name of the run's own, written through to the medium, and
// renamed into place once whole, never over a file that appeared meanwhile: no half file ever
// stands under a real name, and a temporary file left by a crash or a power cut is the run's to
// remove, whatever became of the record's other parts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "staging/record/run_record.h"

namespace vantrel {

struct RecordedCopy {
    std::string name;  // as the system file table writes it
    std::uint64_t size = 0;
    std::string digest;  // SHA-256, 32 bytes
};

std::string serialized(const std::vector<RecordedCopy>& copies);
// Only entries that name a file of the table; false for text of another form.
bool deserialized(std::string_view text, std::vector<RecordedCopy>& copies);

// Where run `runName` writes `name` before it renames it into place, in `systemFolder`.
std::string temporaryCopyPath(const std::string& systemFolder, const std::string& runName, const std::string& name);

// `from` copied to `to` (in place of any file there) and written through to the medium, its size and
// digest taken as it is read: one read of the source. On failure nothing is left at `to`, and
// `reason` says why.
bool copyAndDigest(Host& host, const std::string& from, const std::string& to, RecordedCopy& copy, std::string& reason);

// What became of the copies a record names once the launcher tried to take them away again.
struct CopiesRemoved {
    std::vector<std::string> changed;  // hold other bytes now: left alone, and gone from the record
    std::vector<std::string> stuck;    // theirs, but would not go: still recorded
};

// Every copy `record` names removed from `systemFolder` while it holds its recorded bytes, and the
// temporary files of that run's copies; what is done with goes from the record.
CopiesRemoved removeRecordedCopies(Host& host, RunRecord& record, const std::string& systemFolder);

// The boxes that name the copies left in the system folder.
void sayCopiesLeft(Host& host, const CopiesRemoved& left);

}  // namespace vantrel
