#pragma once
// RegSvr32 registers the debugger library from the launcher folder, and a COM library writes its
// registration for the whole machine: its class naming its own file, its type library, its
// interfaces. So before RegSvr32 runs, the keys that registration writes are learned and backed
// up as they were; after the run, and at the next start after a run that was ended before, each
// is put back: removed where it was absent, brought back where it was there, and seen back
// before its backup goes. What is put back after a run that was ended is the launcher's record
// of the backup, never a file it did not hold since it was written.
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "staging/registration/registration_keys.h"
#include "staging/registration/other_view.h"
#include "staging/registry/key_reading.h"

namespace vantrel {

// Where the launcher learns what a registration writes: the machine's own root, which only an
// administrator (and so only what the registration itself may write) can change.
inline constexpr char kRegistrationScratch[] = "SOFTWARE\\Vantrel registration scratch";
// Where it records each backup it writes, a value named after the backup's file: only an
// administrator's program can write there, so a backup file that any program of the user may
// have written since is never what is put back, and the record is of the user whose temporary
// folder it names.
inline constexpr char kRegistrationRecords[] = "SOFTWARE\\Vantrel registration backup";

class DebuggerRegistration {
public:
    DebuggerRegistration(Host& host, std::string library, const std::string& temporaryFolder);

    // At the start, before anything is staged: the backup an interrupted run recorded is put
    // back, and scratch keys left by a launcher that was ended while it learned are removed. A
    // backup file with no record is set aside, never imported.
    void recoverInterruptedRun();
    // Before RegSvr32 runs: learns what registering the library writes and backs it up, held
    // until it is put back. When it cannot, one Warning says that the registration will stay.
    void backUp();
    // After the IDE run: every key back as it was; the backup goes once each is seen back.
    void putBack();

private:
    bool record(const std::string& text, std::string& reason);
    bool recorded(std::string& text, std::string& otherView);
    void dropRecord();
    void removeCreatedIfEmpty(const std::vector<MachineKey>& created);
    void wontBePutBack(const char* text, const std::string& reason);
    void notPutBack(const std::string& what);

    Host& host_;
    std::string library_;
    std::string file_;
    std::unique_ptr<HeldFile> hold_;     // the backup, from its writing until it is seen back
    std::unique_ptr<HeldFile> libraryHold_;  // the library, from its learning until RegSvr32 ended
    std::vector<MachineKey> units_;
    std::vector<KeyReading> before_;
    std::vector<MachineKey> created_;
    std::vector<OtherViewKey> otherView_;  // RegSvr32's registry editor does not reach them
    // A leftover that could not be put back is the only copy of what stood there before: this
    // run backs up nothing over it.
    bool leftoverStays_ = false;
};

}  // namespace vantrel
