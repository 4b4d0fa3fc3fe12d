#pragma once
// One launch cycle at a time on the whole machine: two, even in two users' sessions, would back
// up each other's staged keys as the originals and delete system files the other's IDE still
// uses. Only an object that an administrator's program made counts as another launcher's: any
// program can make one under a name, and such a one must not stop every start.
#include <memory>
#include <vector>

#include "host/host.h"

namespace vantrel {

class InstanceLock {
public:
    // Takes the lock, held while this lives; false, after the Error box that says so, when
    // another launcher holds it.
    bool take(Host& host);

private:
    enum class Seen { Ours, AnotherLauncher, NoLauncher };
    Seen hold(Host& host, LockPlace place);

    std::vector<std::unique_ptr<HeldLock>> held_;
};

}  // namespace vantrel
