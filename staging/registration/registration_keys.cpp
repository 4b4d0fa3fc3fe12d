/*
 * Finds out what registering libraries writes by letting the host call them with the registry's
 * roots redirected to scratch keys, then reading those keys back. learnRegistrations drives it: it
 * records the other view, lets the caller save that, has the libraries called, notes what they
 * left in the other view and puts that view back. Learner then walks each called library's scratch
 * keys, and tidy reduces the findings to units and containers that do not overlap. A library that
 * fails carries its reason in `failure`, and an empty `failure` is what marks it as learned.
 */
#include "staging/registration/registration_keys.h"

#include <algorithm>

#include "staging/ascii_case.h"
#include "staging/registration/other_view.h"
#include "staging/registration/registration_record.h"
#include "staging/keys/key_removal.h"
#include "staging/keys/key_tree.h"
#include "staging/keys/subkey_names.h"

namespace vantrel {

namespace {

// Where a key written through one of the redirected roots would have landed on the machine.
struct Landing {
    KeyId root;
    const char* prefix;
};

struct ScratchRoot {
    const char* name;
    // Sized for the root with two landings; `count` says how many are filled, and begin() and
    // end() keep loops off the unused one.
    Landing landings[2];
    int count;

    const Landing* begin() const { return landings; }
    const Landing* end() const { return landings + count; }
};

// In the order of kRedirectedRoots.
const ScratchRoot kScratchRoots[] = {
    // A write through HKEY_CLASSES_ROOT goes to the user's classes where the key is there
    // already, else to the machine's.
    {kRedirectedRoots[0], {{kLocalMachine, "SOFTWARE\\Classes\\"}, {kCurrentUser, "SOFTWARE\\Classes\\"}}, 2},
    {kRedirectedRoots[1], {{kLocalMachine, ""}}, 1},
    {kRedirectedRoots[2], {{kCurrentUser, ""}}, 1},
    {kRedirectedRoots[3], {{kUsers, ""}}, 1},
};

// The text is empty only for a call that succeeded. Any other outcome needs words, because fail()
// with an empty text would leave the library counted as learned.
std::string whyNotCalled(const RegistrationCall& call) {
    switch (call.outcome) {
    case RegistrationOutcome::Called: return {};
    case RegistrationOutcome::NotALibrary: return "it is no 32-bit library";
    case RegistrationOutcome::NotLoaded: return "it could not be loaded (" + call.reason + ")";
    case RegistrationOutcome::NoRegisterFunction: return "it has no DllRegisterServer";
    case RegistrationOutcome::Failed: return "its DllRegisterServer failed with " + call.reason;
    case RegistrationOutcome::NotRedirected:
        return "the registry could not be redirected to scratch keys (" + call.reason + ")";
    case RegistrationOutcome::Crashed:
        return "its DllRegisterServer ended the process that called it (exit code " + call.reason + ")";
    case RegistrationOutcome::NoAnswer: return "its DllRegisterServer did not return";
    case RegistrationOutcome::NoProcess: return "no process to call it in could be started (" + call.reason + ")";
    }
    return {};
}

class Learner {
public:
    Learner(Host& host, RegistrationKeys& keys) : host_(host), keys_(keys) {}

    // Goes down until it meets a key with values. That key becomes a unit and the walk stops
    // there, since its tree is read whole; a key without values becomes a container. If CLSID\{X}
    // holds values and CLSID none, a write through the classes root gives one entry in `written`,
    // but two units and two containers, one for each landing.
    void walk(KeyId key, const ScratchRoot& root, const std::string& relative) {
        std::uint32_t values = 0;
        const SubkeyNames subkeys = readSubkeyNames(host_, key);
        // A list of subkeys with gaps counts as a failure: a key missed here would be written
        // later without having been backed up.
        if (!host_.queryValueCount(key, values) || !subkeys.whole()) return fail("its keys could not be read back");
        if (values > 0) {
            // A unit is put back whole, so values in the root itself would make a unit of
            // everything below it, such as all of SOFTWARE\Classes.
            if (relative.empty()) return fail(std::string("it writes values into ") + root.name + " itself");
            keys_.written.push_back({root.name, relative, {}});
            if (!readKeyTree(host_, key, "", keys_.written.back().tree)) return fail("its keys could not be read back");
            return land(keys_.units, root, relative);
        }
        if (!relative.empty()) land(keys_.containers, root, relative);
        for (const std::string& name : subkeys.names) {
            const std::string path = relative.empty() ? name : relative + "\\" + name;
            const KeyId subKey = host_.openKeyForReading(key, name);
            // A name the code page cannot write comes back with "?" and opens nothing.
            if (subKey == kNoKey)
                return fail(std::string("it writes a key whose name this Windows' code page cannot write, below ") +
                            root.name);
            walk(subKey, root, path);
            host_.closeKey(subKey);
            // Looked at only after the subkey is closed, so a failure deep down leaves no handle
            // open on the way back up.
            if (!keys_.failure.empty()) return;
        }
    }

    void fail(const std::string& why) {
        // The first reason stands; a later one may only follow from it.
        if (keys_.failure.empty()) keys_.failure = why;
    }

private:
    void land(std::vector<MachineKey>& into, const ScratchRoot& root, const std::string& relative) {
        for (const Landing& landing : root) into.push_back({landing.root, landing.prefix + relative});
    }

    Host& host_;
    RegistrationKeys& keys_;
};

// Each unit once, none below another (a key written through two roots may meet itself); no
// container at or below a unit; the deepest containers first, so each can go once it is empty.
void tidy(RegistrationKeys& keys) {
    // Built as a new list, because the test below compares addresses within keys.units, which must
    // not move meanwhile.
    std::vector<MachineKey> units;
    for (const MachineKey& unit : keys.units) {
        bool covered = false;
        // With units A and A\B, A\B is dropped, as A brings it back. Of two equal units the one
        // earlier in the list stays: the address comparison makes only the later one covered,
        // where otherwise each would rule out the other and both would be lost.
        for (const MachineKey& other : keys.units)
            if (&other != &unit && other.root == unit.root && withinNoCase(unit.path, other.path) &&
                (!equalNoCase(unit.path, other.path) || &other < &unit))
                covered = true;
        if (!covered) units.push_back(unit);
    }
    std::vector<MachineKey> containers;
    for (const MachineKey& container : keys.containers)
        if (!among(units, container, true) && !among(containers, container)) containers.push_back(container);
    // A handful of keys: a plain insertion by depth.
    const auto depth = [](const MachineKey& key) { return std::count(key.path.begin(), key.path.end(), '\\'); };
    // SOFTWARE, SOFTWARE\Classes and SOFTWARE\Classes\CLSID have depths 0, 1 and 2 and come out in
    // the reverse order. Keys of equal depth keep their order, as only a strictly shallower one is
    // swapped back.
    for (std::size_t i = 1; i < containers.size(); ++i)
        for (std::size_t j = i; j > 0 && depth(containers[j - 1]) < depth(containers[j]); --j)
            std::swap(containers[j - 1], containers[j]);
    keys.units = std::move(units);
    keys.containers = std::move(containers);
}

}  // namespace

bool among(const std::vector<MachineKey>& keys, const MachineKey& key, bool within) {
    return std::any_of(keys.begin(), keys.end(), [&](const MachineKey& k) {
        return k.root == key.root && (within ? withinNoCase(key.path, k.path) : equalNoCase(key.path, k.path));
    });
}

// Results stand in the order of `libraries`. One library's failure leaves the others to be
// learned, but without a scratch key, or when beforeTheCall refuses, all of them fail and none is
// called.
std::vector<RegistrationKeys> learnRegistrations(Host& host, const std::vector<std::string>& libraries,
                                                 KeyId scratchRoot, const std::string& scratchPath,
                                                 const BeforeTheCall& beforeTheCall) {
    std::vector<RegistrationKeys> learned(libraries.size());
    const auto failAll = [&](const std::string& why) {
        for (RegistrationKeys& keys : learned) Learner(host, keys).fail(why);
    };
    // One left by a launcher that was ended while it learned would pass for these libraries'.
    removeKey(host, scratchRoot, scratchPath);
    std::string reason;
    const KeyId scratch = host.createKey(scratchRoot, scratchPath, reason);
    if (scratch == kNoKey) {
        failAll("its scratch key " + std::string(rootName(scratchRoot)) + "\\" + scratchPath + " could not be made (" +
                reason + ")");
        return learned;
    }
    // Only the key's existence matters here: registerInto is given its root and path, not this
    // handle.
    host.closeKey(scratch);
    // The other view as every library's type library would find it: read before any call.
    std::vector<RecordedKey> otherView;
    // Two libraries may describe the same interface. Were this read between calls, the second
    // would record what the first had just written as the state to go back to.
    for (std::size_t i = 0; i < libraries.size(); ++i)
        for (const MachineKey& key : otherViewKeysOf(host, libraries[i])) {
            learned[i].otherView.emplace_back();
            if (!recordRegistrationKey(host, key, learned[i].otherView.back(), reason)) Learner(host, learned[i]).fail(reason);
            otherView.push_back(learned[i].otherView.back());
        }
    // Failing them all leaves `called` empty below, so no library runs before its other view is on
    // record.
    if (beforeTheCall && !beforeTheCall(otherView, reason)) failAll(reason);
    std::vector<std::string> called;
    // Maps a call back to its library. If the second of three libraries has failed already,
    // `called` holds the first and third, `which` is {0, 2}, and calls[1] belongs to learned[2].
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < libraries.size(); ++i)
        if (learned[i].failure.empty()) called.push_back(libraries[i]), which.push_back(i);
    const std::vector<RegistrationCall> calls = called.empty() ? std::vector<RegistrationCall>()
                                                               : host.registerInto(called, scratchRoot, scratchPath);
    // What the type libraries' registrations wrote in the other view, then that view as it was.
    for (const std::size_t i : which) {
        // This needs a loop of its own, ahead of any putting back: with a key shared by two
        // libraries, restoring it for the first would wipe what is to be read for the second.
        RegistrationKeys& keys = learned[i];
        for (const RecordedKey& before : keys.otherView) {
            keys.otherViewWritten.push_back({before.key, false, {}});
            keys.otherViewWritten.back().present = readKeyTree(host, before.key.root, before.key.path,
                                                               keys.otherViewWritten.back().tree);
        }
    }
    for (std::size_t c = 0; c < calls.size(); ++c) {
        RegistrationKeys& keys = learned[which[c]];
        Learner learner(host, keys);
        // Done before the outcome is looked at, since a library that failed, crashed or hung may
        // have written to the other view first.
        if (std::string notBack; !putKeysBack(host, {keys.otherView, {}}, notBack)) {
            keys.otherViewNotBack = true;
            learner.fail(notBack + " could not be put back as it was before the library was called");
        }
        if (calls[c].outcome != RegistrationOutcome::Called) {
            keys.noAnswer = calls[c].outcome == RegistrationOutcome::NoAnswer;
            learner.fail(whyNotCalled(calls[c]));
            continue;
        }
        // The scratch key is numbered by the call, not by the library: in the example of {0, 2},
        // the third library's keys lie under "\1".
        const std::string own = scratchPath + "\\" + std::to_string(c);
        for (const ScratchRoot& root : kScratchRoots) {
            const KeyId written = host.openKeyForReading(scratchRoot, own + "\\" + root.name);
            if (written == kNoKey) {
                learner.fail("its keys could not be read back");
                break;
            }
            learner.walk(written, root, "");
            host.closeKey(written);
            // The classes' own keys are there on every Windows; should one not be, it goes again too.
            if (root.count > 1 && (!keys.units.empty() || !keys.containers.empty()))
                for (const Landing& landing : root)
                    for (const char* above : {"SOFTWARE\\Classes", "SOFTWARE"}) keys.containers.push_back({landing.root, above});
        }
    }
    removeKey(host, scratchRoot, scratchPath);
    for (RegistrationKeys& keys : learned) {
        if (!keys.failure.empty()) {
            // A walk that broke off leaves partial lists, which must not pass for all that the
            // registration writes.
            keys.units.clear(), keys.containers.clear(), keys.written.clear(), keys.otherViewWritten.clear();
            // Kept when the other view did not come back, because the caller must still record
            // those keys to restore them later.
            if (!keys.otherViewNotBack) keys.otherView.clear();
        }
        tidy(keys);
    }
    return learned;
}

RegistrationKeys learnRegistration(Host& host, const std::string& library, KeyId scratchRoot,
                                   const std::string& scratchPath, const BeforeTheCall& beforeTheCall) {
    return std::move(learnRegistrations(host, {library}, scratchRoot, scratchPath, beforeTheCall).front());
}

}  // namespace vantrel
