// The launcher's instance lock over a scripted machine: which objects count as another
// launcher's, and which lock is held when none does.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "launcher/instance_lock.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Each case scripts the objects at three lock places in a FakeHost, lets InstanceLock take its
// lock there, and checks the answer, the places held and the message shown. The namespace and
// global places may be held together; the session place is held only where neither of them could
// be. Once the lock goes out of scope, nothing may remain held.
const char kAlreadyRunning[] = "Vantrel is already running. Wait until it has finished, then start it again.";
const LockFacts kMade{LockFound::Made, {}, true};
const LockFacts kNotMade{LockFound::NotMade, {}, true};
const LockFacts kNotOpened{LockFound::NotOpened, {}, true};
// An empty owner reads two ways: with ownersKept true the object is passed over, with false it
// counts as a running launcher, since ownership can't tell them apart there.
LockFacts found(const char* owner, bool ownersKept = true) { return {LockFound::Found, owner, ownersKept}; }
constexpr LockPlace kNamespace = LockPlace::AdministratorsNamespace, kGlobal = LockPlace::Global,
                    kSession = LockPlace::Session;

}  // namespace

TEST(InstanceLock, OnlyAnAdministratorsObjectIsAnotherLauncher) {
    struct Case {
        const char* what;
        std::map<LockPlace, LockFacts> objects;
        bool goesOn;
        // May be empty although goesOn is true: failing to get any lock doesn't stop the launcher.
        std::set<LockPlace> held;  // while the lock lives
    };
    // A place missing from the map is free to take, so the empty map ends with both kNamespace and
    // kGlobal held.
    const Case kCases[] = {
        {"nothing stands", {}, true, {kNamespace, kGlobal}},
        {"a launcher holds the namespace", {{kNamespace, found("S-1-5-32-544")}}, false, {}},
        {"an earlier version's launcher holds the global name", {{kGlobal, found("S-1-5-32-544")}}, false, {}},
        {"SYSTEM's object", {{kGlobal, found("S-1-5-18")}}, false, {}},
        {"a user's program made the global name", {{kGlobal, found("S-1-5-21-1000-2000-3000-1001")}}, true,
         {kNamespace}},
        // Windows XP and Wine have no private namespaces.
        {"a user's program made the global name, no namespace",
         {{kNamespace, kNotMade}, {kGlobal, found("S-1-5-21-1000-2000-3000-1001")}}, true, {kSession}},
        {"an object without an owner, no namespace", {{kNamespace, kNotMade}, {kGlobal, found("")}}, true, {kSession}},
        {"an object that keeps the administrators out", {{kNamespace, kNotMade}, {kGlobal, kNotOpened}}, true,
         {kSession}},
        {"a launcher of this session holds its lock beside such an object",
         {{kNamespace, kNotMade}, {kGlobal, found("")}, {kSession, found("S-1-5-32-544")}}, false, {}},
        // A standard user may not open a launcher's object, nor make the Administrators an owner.
        {"a standard user while an administrator's launcher runs",
         {{kNamespace, kNotMade}, {kGlobal, kNotOpened}, {kSession, kNotMade}}, true, {}},
        {"a system that keeps no owners", {{kNamespace, kNotMade}, {kGlobal, found("", false)}}, false, {}},
        {"no object anywhere", {{kNamespace, kNotMade}, {kGlobal, kNotMade}, {kSession, kNotMade}}, true, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        host.lockObjects = c.objects;
        {
            // The inner block ends the lock's life before the host's, so the counts can be read
            // again after release.
            InstanceLock lock;
            EXPECT_EQ(lock.take(host), c.goesOn);
            std::set<LockPlace> held;
            for (const auto& [place, count] : host.locksHeld) {
                // A count of 2 would mean the same place was taken twice without a release
                // between.
                EXPECT_LE(count, 1);
                if (count > 0) held.insert(place);
            }
            EXPECT_EQ(held, c.held);
        }
        for (const auto& [place, count] : host.locksHeld) EXPECT_EQ(count, 0);
        // The message appears exactly once on refusal, and going on stays silent even when no lock
        // was obtained.
        EXPECT_EQ(host.boxes, c.goesOn ? std::vector<std::string>{} : std::vector<std::string>{kAlreadyRunning});
        EXPECT_TRUE(host.commandLines.empty());
    }
}
