#pragma once
// The record of a run that the version of the launcher before this one left: its readings of the
// IDE's keys were text to compare with, not to write back, and its copies were listed in a journal
// in its working folder. What such a run staged is put back by today's rules wherever that text
// allows.
#include <string>

#include "host/host.h"
#include "staging/keys/recorded_key.h"
#include "staging/working_folder.h"

namespace vantrel {

// That version's reading of the IDE's key under `root` as a recorded key; false for text of
// another form, or one that says some part of the key could not be read.
bool earlierReading(const std::string& text, KeyId root, RecordedKey& recorded);

// The files that version's journal in its working folder names, each removed from the system
// folder only while it still holds the bytes of the same name in `kit`, the launcher folder that
// run staged from; then the journal. A file that will not go keeps the journal. False while the
// journal is still there.
bool removeEarlierJournalledFiles(Host& host, const WorkingFolder& folder, const std::string& kit);

}  // namespace vantrel
