#include "launcher/instance_lock.h"

namespace vantrel {

namespace {

constexpr char kAdministrators[] = "S-1-5-32-544";
constexpr char kSystem[] = "S-1-5-18";
constexpr char kAlreadyRunning[] = "Vantrel is already running. Wait until it has finished, then start it again.";

}  // namespace

bool InstanceLock::take(Host& host) {
    // The namespace only administrators can enter, where Windows has one; and the global name
    // as well, which is where an earlier version's launcher holds it and looks for it.
    Seen seen = hold(host, LockPlace::AdministratorsNamespace);
    if (seen != Seen::AnotherLauncher) seen = hold(host, LockPlace::Global);
    // Without a lock of ours for the whole machine (no namespace, and the global name taken by a
    // program without rights), one for this session at least.
    if (seen != Seen::AnotherLauncher && held_.empty()) seen = hold(host, LockPlace::Session);
    if (seen != Seen::AnotherLauncher) return true;
    held_.clear();
    host.messageDlg(kAlreadyRunning, BoxKind::Error, BoxButtons::Ok);
    return false;
}

InstanceLock::Seen InstanceLock::hold(Host& host, LockPlace place) {
    LockFacts facts;
    std::unique_ptr<HeldLock> lock = host.holdLock(place, facts);
    switch (facts.found) {
    case LockFound::Made:
        held_.push_back(std::move(lock));
        return Seen::Ours;
    case LockFound::Found:
        // Only an administrator's program can give an object to the Administrators or SYSTEM;
        // where no owners are kept, there is no telling, and it counts.
        return !facts.ownersKept || facts.owner == kAdministrators || facts.owner == kSystem ? Seen::AnotherLauncher
                                                                                              : Seen::NoLauncher;
    case LockFound::NotOpened:
        // Every launcher's object lets the administrators in: for an administrator this one is
        // another program's. A standard user's launcher may not open a launcher's; it goes on to
        // its question and ends, changing nothing, at its working folder.
    case LockFound::NotMade:
        break;
    }
    return Seen::NoLauncher;
}

}  // namespace vantrel
