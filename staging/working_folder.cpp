#include "staging/working_folder.h"

#include "staging/locations.h"
#include "staging/message_text.h"

namespace vantrel {

namespace {

constexpr char kAdministrators[] = "S-1-5-32-544";
constexpr char kSystem[] = "S-1-5-18";
constexpr char kNamePrefix[] = "Vantrel.";
const char kCannotMake[] =
    "Vantrel could not make its working folder \"%FOLDER%\": %REASON%. Nothing was changed. "
    "(Maybe you are not logged in as an administrator?)";

// A folder an elevated administrator makes belongs to the Administrators. Some systems show the
// account that made it instead (Wine, after the owner of its Linux folder): an administrator's.
bool administratorsOwn(const FolderFacts& facts) {
    return facts.owner == kAdministrators || facts.owner == kSystem || facts.ownerIsThisAdministrator;
}

// Held, and refused unless it is a folder of the administrators' own and no link.
WorkingFolder held(Host& host, const std::string& path, std::string& refusal) {
    WorkingFolder folder;
    FolderFacts facts;
    std::unique_ptr<HeldFolder> hold = host.holdFolder(path, facts, refusal);
    if (!hold) return folder;
    if (facts.reparsePoint) {
        refusal = "it is a link to another place";
    } else if (!administratorsOwn(facts)) {
        refusal = "it is not owned by the administrators";
    } else {
        folder.path = path;
        folder.identity = facts.identity;
        folder.hold = std::move(hold);
    }
    return folder;
}

std::string folderPlace(Host& host) { return windowsFolder(host) + "\\Temp"; }

}  // namespace

std::string WorkingFolder::name() const { return path.substr(path.find_last_of('\\') + 1); }

WorkingFolder makeWorkingFolder(Host& host) {
    unsigned char random[8];
    std::string path = folderPlace(host) + "\\" + kNamePrefix;
    std::string reason;
    WorkingFolder folder;
    if (!host.randomBytes(random, sizeof random)) {
        reason = "the system gave no random numbers for its name";
    } else {
        for (const unsigned char byte : random) {
            path += "0123456789ABCDEF"[byte >> 4];
            path += "0123456789ABCDEF"[byte & 15];
        }
        if (host.createPrivateFolder(path, reason)) {
            folder = held(host, path, reason);
            if (!folder) host.removeFolder(path);
        }
    }
    if (!folder)
        host.messageDlg(filledIn(filledIn(kCannotMake, "%FOLDER%", path), "%REASON%", reason), BoxKind::Error,
                        BoxButtons::Ok);
    return folder;
}

WorkingFolder reopenWorkingFolder(Host& host, const std::string& path, const std::string& identity,
                                  std::string& refusal) {
    refusal.clear();
    // Only where this launcher makes its folders: the record is an administrator's, but a
    // path is checked all the same before anything in it is used.
    const std::string place = folderPlace(host) + "\\" + kNamePrefix;
    if (path.size() <= place.size() || path.compare(0, place.size(), place) != 0 ||
        path.find('\\', place.size()) != std::string::npos) {
        refusal = "it is not where Vantrel makes its working folders";
        return {};
    }
    // Gone: its run had put everything back and was ended before its record went.
    if (!host.folderExists(path)) return {};
    WorkingFolder folder = held(host, path, refusal);
    if (!folder) return folder;
    // Another folder by that name is not the one the run filled, whoever made it since.
    if (folder.identity != identity) {
        refusal = "it is another folder than the one that run made";
        return {};
    }
    return folder;
}

void removeWorkingFolder(Host& host, WorkingFolder& folder) {
    if (!folder) return;
    for (const FoundFile& file : host.findFiles(folder.path, "*")) {
        host.clearReadOnly(folder.path + "\\" + file.name);
        host.deleteFile(folder.path + "\\" + file.name);
    }
    folder.hold.reset();
    host.removeFolder(folder.path);
    folder = {};
}

}  // namespace vantrel
