#pragma once
// Where a run keeps every file it writes, hands to regedit.exe or acts on: a new folder, with a
// name nobody can foresee, in the Temp folder of the Windows folder that Windows reports (not
// one a variable names: the user sets those). Only administrators can write it, and the
// launcher holds it while it runs, so that no program can rename or re-point it. The user's own
// temporary folder will not do for an elevated launcher: any program of the user's may write it,
// or re-point a path through it at any moment.
#include <memory>
#include <string>

#include "host/host.h"

namespace vantrel {

struct WorkingFolder {
    std::string path;      // empty: none
    std::string identity;  // the file system's name for it (FolderFacts::identity)
    std::unique_ptr<HeldFolder> hold;

    explicit operator bool() const { return !path.empty(); }
    // Its name within the Temp folder, after which its run's record is named.
    std::string name() const;
};

// This run's, made anew and held. On failure one Error box says why, and there is none.
WorkingFolder makeWorkingFolder(Host& host);

// A folder an interrupted run recorded, held again: only when it is that very folder, no link
// and the administrators'. Else none, with `refusal` saying why (empty when it is gone).
WorkingFolder reopenWorkingFolder(Host& host, const std::string& path, const std::string& identity,
                                  std::string& refusal);

// The files in it deleted, the hold let go, the folder removed.
void removeWorkingFolder(Host& host, WorkingFolder& folder);

}  // namespace vantrel
