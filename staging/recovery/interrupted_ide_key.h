#pragma once
// The IDE's key under one root as a run that was ended before its end recorded it, put back at a
// next start: from its backup in that run's working folder, as the cycle itself restores it, where
// that file is still there; from the record alone where the folder was cleaned away or cannot be
// vouched for. Either way it must read as recorded before the record of it goes.
#include <string>

#include "host/host.h"
#include "staging/go.h"
#include "staging/record/run_record.h"
#include "staging/working_folder.h"

namespace vantrel {

// `folder` is that run's working folder, held, or none. On Stop one Error box has said why, the
// record (and any backup) is kept, and nothing more may be staged.
Go putBackRecordedKey(Host& host, const WorkingFolder& folder, RunRecord& record, KeyId root);

}  // namespace vantrel
