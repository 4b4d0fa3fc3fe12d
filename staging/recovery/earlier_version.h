#pragma once
// Earlier versions of the launcher kept a run's backups, its journal and its mark of kept settings
// in the user's temporary folder, and the record of its registration in
// HKEY_LOCAL_MACHINE\SOFTWARE\Vantrel registration backup. The temporary folder is the user's to
// write and to re-point: nothing found there is imported, deleted, moved or acted on by an elevated
// launcher. What is there is named, so that an administrator can look at it and put it back by hand.
// The record in HKEY_LOCAL_MACHINE, which only an administrator could write, is put back by today's
// rules, from what it holds itself.
#include <string>

#include "host/host.h"
#include "staging/go.h"

namespace vantrel {

// One Warning naming each leftover of that layout the temporary folder holds, what it is and how to
// put it back by hand; nothing when there is none. The files stay as they are.
void warnOfEarlierLeftovers(Host& host);

// Every registration that layout recorded in HKEY_LOCAL_MACHINE, put back through a copy in this
// run's `workingFolder`. Stop, after one Error box, when something would not come back.
Go putBackEarlierRegistrations(Host& host, const std::string& workingFolder);

}  // namespace vantrel
