#pragma once
// The write-ahead list of files the launcher copied into the system folder, one full
// path a line. It outlives a run that never reached its cleanup, so the next run can
// take those files away again.
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"

namespace vantrel {

std::string stagedJournalPath(const std::string& temporaryFolder);

// Every path the journal names.
std::vector<std::string> readStagedJournal(ByteSource& journal);

// True when both files exist and hold the same bytes.
bool sameBytes(Host& host, const std::string& a, const std::string& b);

}  // namespace vantrel
