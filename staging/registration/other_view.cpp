#include "staging/registration/other_view.h"

#include "staging/registry/key_reading.h"
#include "staging/registry/key_removal.h"
#include "staging/registry/length_fields.h"

namespace vantrel {

namespace {

const char kOtherViewName[] = "HKEY_LOCAL_MACHINE (the 64-bit view)\\";

}  // namespace

std::vector<std::string> otherViewKeysOf(Host& host, const std::string& library) {
    std::vector<std::string> paths;
    if (!host.otherRegistryView()) return paths;
    for (const std::string& id : host.typeLibraryInterfaces(library)) paths.push_back("SOFTWARE\\Classes\\Interface\\" + id);
    return paths;
}

bool readOtherView(Host& host, const std::vector<std::string>& paths, std::vector<OtherViewKey>& keys,
                   std::string& failure) {
    keys.clear();
    for (const std::string& path : paths) {
        OtherViewKey key{path, false, {}};
        const KeyReading reading = readKey(host, kLocalMachineOtherView, path);
        key.present = reading.present;
        // Written back through the 8-bit functions: text they would change cannot come back.
        if (key.present && (!reading.ansiExact || !readKeyTree(host, kLocalMachineOtherView, path, key.tree))) {
            failure = kOtherViewName + path + " cannot be read whole in 8-bit text";
            return false;
        }
        sortByName(key.tree);
        keys.push_back(std::move(key));
    }
    return true;
}

bool putOtherViewBack(Host& host, const std::vector<OtherViewKey>& keys, std::string& notBack) {
    for (const OtherViewKey& key : keys) {
        removeKey(host, kLocalMachineOtherView, key.path);
        std::string reason;
        KeyTree now;
        const bool there = (!key.present || writeKeyTree(host, kLocalMachineOtherView, key.path, key.tree, reason)) &&
                           readKeyTree(host, kLocalMachineOtherView, key.path, now);
        sortByName(now);
        if (there != key.present || (there && serialized(now) != serialized(key.tree))) {
            notBack = kOtherViewName + key.path;
            return false;
        }
    }
    return true;
}

std::string otherViewRecord(const std::vector<OtherViewKey>& keys) {
    std::string text;
    for (const OtherViewKey& key : keys) {
        appendField(text, key.path);
        appendField(text, key.present ? serialized(key.tree) : std::string("-"));
    }
    return text;
}

bool otherViewFromRecord(std::string_view text, std::vector<OtherViewKey>& keys) {
    keys.clear();
    while (!text.empty()) {
        OtherViewKey key;
        std::string tree;
        if (!takeField(text, key.path) || !takeField(text, tree)) return false;
        key.present = tree != "-";
        if (key.present && !deserialized(tree, key.tree)) return false;
        keys.push_back(std::move(key));
    }
    return true;
}

}  // namespace vantrel
