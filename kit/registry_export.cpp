/*
 * Exports the IDE's key under the machine root, then the one under the user root, as one registry
 * text. exportIdeKeys opens each key and hands it to KeyExport, which shares the writer and
 * reports to the observer; the observer counts into the caller's RegistryExport or adds a warning.
 * What cannot be carried therefore stays a warning, while a failed write ends the export through
 * the single flag `written`.
 */
#include "kit/registry_export.h"

#include "staging/keys/ide_key.h"
#include "staging/registry_files/key_export.h"
#include "staging/registry_files/regedit4_writer.h"

namespace vantrel {

namespace {

// The kit carries what it can; what the code page cannot write, or the registry would not give, is
// named in a warning.
class KitExportObserver : public KeyExport::Observer {
public:
    KitExportObserver(Host& host, KitReport& report, RegistryExport& done) : host_(host), report_(report), done_(done) {}

    void keyWritten() override { ++done_.keys; }

    void valueWritten(const std::string& keyName, const RegistryValue& value) override {
        ++done_.values;
        // The value is counted already: one written with "?" is in the file and in the total,
        // besides its warning.
        if (!value.ansiExact)
            report_.warning(host_.utf8FromAnsi(keyName) + ": the value \"" + host_.utf8FromAnsi(value.name) +
                            "\" holds characters this Windows' 8-bit code page cannot write; "
                            "registry.REG has \"?\" in their place. Change the value in the IDE, "
                            "or make the kit where the code page writes it.");
    }

    void unreadable(const std::string& keyName, const std::string& what) override {
        report_.warning(host_.utf8FromAnsi(keyName) + ": " + what + " could not be read and " +
                        "is not in registry.REG. Check the key's permissions, or whether its name holds "
                        "characters this Windows' 8-bit code page cannot write.");
    }

    void nameNotCarried(const std::string& keyName, const std::string& what) override {
        report_.warning(host_.utf8FromAnsi(keyName) + ": " + what + " has a name with a line break in it, which no "
                        "line of a registry file can carry, so it is not in registry.REG.");
    }

private:
    Host& host_;
    KitReport& report_;
    // The caller's own record, so the counts made before a failed write remain in it.
    RegistryExport& done_;
};

}  // namespace

bool exportIdeKeys(Host& host, ByteSink& out, KitReport& report, RegistryExport& done, std::string& failure) {
    // Escapes by whole characters: a second byte that reads as "\" is no backslash.
    Regedit4Writer writer(out, host.codePage());
    KitExportObserver observer(host, report, done);
    KeyExport keys(host, writer, observer);
    bool written = writer.header();
    for (const auto& [root, rootName] :
         {std::pair{kLocalMachine, kLocalMachineName}, {kCurrentUser, kCurrentUserName}}) {
        // After a failed header or machine key, the user key is not even opened.
        if (!written) break;
        const KeyId key = host.openKeyForReading(root, kIdeKey);
        // A missing key leaves `written` true, so the other key and the closing part are still
        // written.
        if (key == kNoKey) {
            if (root == kCurrentUser)
                report.warning(ideKeyUnder(rootName) +
                               " is not on this machine, so the kit carries the "
                               "machine's key alone and the IDE starts with its own defaults. To carry your "
                               "settings, start the IDE here once and make the kit again.");
            continue;
        }
        // Set before the export: it says that the key could be opened, not that all of it was
        // written.
        if (root == kCurrentUser) done.userKey = true;
        written = keys.key(key, ideKeyUnder(rootName));
        // Closed before the result is looked at, so a failed write leaves no key open.
        host.closeKey(key);
    }
    if (written) written = writer.end();
    if (!written) failure = out.failureReason();
    return written;
}

}  // namespace vantrel
