#pragma once
// What a run staged, recorded where the next start of any administrator finds it, in any
// session and whatever its temporary folder: a key of its own below
// HKEY_LOCAL_MACHINE\SOFTWARE\Vantrel staged runs, named after the run's working folder, which
// only an administrator's program can write. It is there only while something of the run is
// staged: each part goes from it once that part is put back, and the key with the last part.
// The key of all records lets in the Administrators and SYSTEM alone, as the working folder does.
#include <string>
#include <vector>

#include "host/host.h"

namespace vantrel {

inline constexpr char kStagedRuns[] = "SOFTWARE\\Vantrel staged runs";

// The record's values.
inline constexpr char kRecordFolder[] = "Folder";               // the working folder's path
inline constexpr char kRecordFolderIdentity[] = "Folder identity";  // and the file system's name for it
inline constexpr char kRecordUser[] = "User";                   // the security identifier of whose run it is
inline constexpr char kRecordKit[] = "Kit";                     // the launcher folder it staged from
inline constexpr char kRecordMachineKey[] = "Machine key";      // the machine key as it was: its backup is due
inline constexpr char kRecordUserKey[] = "User key";            // the same for the user key
inline constexpr char kRecordRegistration[] = "Registration";   // the registration's keys as they were
inline constexpr char kRecordKeptSettings[] = "Kept settings";  // the kit whose settings the user key holds
inline constexpr char kRecordCopies[] = "Copies";               // the files copied into the system folder

class RunRecord {
public:
    RunRecord(Host& host, std::string name) : host_(host), name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    // Each value holds its bytes exactly. Written with the record's key where it is missing.
    bool write(const char* value, const std::string& data, std::string& reason);
    bool read(const char* value, std::string& data) const;  // false when it is not there
    bool has(const char* value) const;
    void erase(const char* value);
    // The whole record, and the key of all records once no other stands in it.
    void drop();

private:
    std::string key() const;

    Host& host_;
    std::string name_;
};

// The records of runs that were ended before they had put everything back.
std::vector<std::string> recordedRuns(Host& host);

// The Error box of a record that could not be written, before anything was changed.
void sayCannotRecord(Host& host, const std::string& reason);

}  // namespace vantrel
