#pragma once
// RegSvr32 registers the debugger library from the launcher folder, and a COM library writes its
// registration for the whole machine: its class naming its own file, its type library, its
// interfaces. The kit's other COM servers (ActiveX controls, libraries with type libraries) the
// IDE's installation registered as well. So before anything is registered, the keys those
// registrations write are learned and recorded as they were, in the run's record; after the run,
// and at the next start after a run that was ended before, each is put back through the registry
// functions: removed where it was absent, written back where it was there, and seen back exactly
// before the record of it goes.
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "staging/registration/registration_record.h"
#include "staging/record/run_record.h"

namespace vantrel {

// Where the launcher learns what a registration writes: the machine's own root, which only an
// administrator (and so only what the registration itself may write) can change.
inline constexpr char kRegistrationScratch[] = "SOFTWARE\\Vantrel registration scratch";

class StagedRegistrations {
public:
    StagedRegistrations(Host& host, RunRecord& record);

    // Before RegSvr32 runs: learns, in one go, what registering the debugger library (`debugger`,
    // the file RegSvr32 is given) and each COM server the run copied (`servers`, their copies in
    // the system folder) writes, and records it as it stood; then registers each server from what
    // was learned, in both views, as RegSvr32 would have for its copy. The debugger library is held
    // until the run ends. One Warning says what of the debugger library will stay on the machine,
    // one names every server that is not registered. False when the debugger library did not
    // answer: RegSvr32 would wait for it the same way, so it must not run.
    bool stage(const std::string& debugger, const std::vector<std::string>& servers);
    // After the IDE run: every key back as it was; the record of them goes once each is seen back.
    void putBack();

private:
    void wontBePutBack(const char* text, const std::string& library, const std::string& reason);

    Host& host_;
    RunRecord& record_;
    std::unique_ptr<HeldFile> debuggerHold_;
    RegistrationRecord before_;
    bool recorded_ = false;
};

// At the start, for a run that was ended before it put everything back: its registration's
// machine-wide keys back as recorded, and with `usersOwn` the user's own classes too (the run
// was this user's). What is put back goes from the record. False, after one Error box, when a
// key would not come back: the record keeps it for the next start.
bool putBackRecordedRegistration(Host& host, RunRecord& record, bool usersOwn);

// The Error box of a registration's key that did not come back as it was.
void sayRegistrationNotPutBack(Host& host, const std::string& key);

}  // namespace vantrel
