/*
 * Looks up in the registry what a registry file names, while the file is being read. PresenceCheck
 * keeps the key of the latest key line open and asks it for each value named below that line; the
 * first thing missing ends the reading through done(). Only presence counts: the data found is not
 * compared with the file's.
 */
#include "staging/registry_files/restored_key_check.h"

#include <utility>
#include <vector>

#include "staging/ascii_case.h"
#include "staging/registry_files/registry_file_reader.h"

namespace vantrel {

namespace {

class PresenceCheck : public RegistryFileReader::Visitor {
public:
    PresenceCheck(Host& host, std::vector<std::pair<std::string, KeyId>> roots)
        : host_(host), roots_(std::move(roots)) {}
    // The last key in the file has no later key line to close it.
    ~PresenceCheck() override { closeCurrent(); }

    void key(std::string_view name, bool deletion) override {
        closeCurrent();
        // Leaves namedAKey_ as it was, so a file with nothing but deletions counts as one that
        // names no key.
        if (deletion) return;  // nothing to find; its values go nowhere either
        namedAKey_ = true;
        // Split at the first backslash: HKEY_CURRENT_USER\Software\X is looked up as Software\X
        // under the root HKEY_CURRENT_USER. A line with a root's name alone counts as missing.
        const std::size_t slash = name.find('\\');
        const KeyId root = slash == std::string_view::npos ? kNoKey : rootNamed(name.substr(0, slash));
        if (root == kNoKey) {
            missing_ = true;
            return;
        }
        current_ = host_.openKeyForReading(root, std::string(name.substr(slash + 1)));
        if (current_ == kNoKey) missing_ = true;
    }

    void value(std::string_view name, std::string_view data, bool) override {
        // Data that starts with "-" deletes the value, so its absence is no miss. Values under a
        // deleted key are passed over as well.
        if (current_ == kNoKey || (!data.empty() && data.front() == '-')) return;
        RegistryValue found;
        if (!host_.queryValue(current_, std::string(name), found)) missing_ = true;
    }

    void unreadable() override { missing_ = true; }
    bool done() const override { return missing_; }

    bool missing() const { return missing_; }
    bool namedAKey() const { return namedAKey_; }

private:
    KeyId rootNamed(std::string_view name) const {
        for (const auto& [rootName, root] : roots_)
            if (equalNoCase(name, rootName)) return root;
        return kNoKey;
    }

    void closeCurrent() {
        if (current_ != kNoKey) host_.closeKey(current_);
        current_ = kNoKey;
    }

    Host& host_;
    std::vector<std::pair<std::string, KeyId>> roots_;
    KeyId current_ = kNoKey;
    bool missing_ = false;
    bool namedAKey_ = false;
};

}  // namespace

bool holdsWhatFileNames(Host& host, ByteSource& file, KeyId root, const std::string& rootName,
                        const std::string& path) {
    PresenceCheck check(host, {{rootName, root}});
    // A file that could not be read to its end proves nothing, so it gives the same answer as a
    // missing key.
    if (!RegistryFileReader(check, host.codePage()).readFrom(file) || check.missing()) return false;
    // The backup of a key that was not there names none: then it must be gone again.
    return check.namedAKey() || !host.keyExists(root, path);
}

bool holdsEverythingNamed(Host& host, ByteSource& file, const std::vector<std::pair<std::string, KeyId>>& roots) {
    PresenceCheck check(host, roots);
    // A file that names no key passes here, whereas holdsWhatFileNames then asks whether the key
    // is gone.
    return RegistryFileReader(check, host.codePage()).readFrom(file) && !check.missing();
}

}  // namespace vantrel
