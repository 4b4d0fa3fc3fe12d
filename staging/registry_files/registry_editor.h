#pragma once
// What the launcher asks of the system's registry editor, and what it does with a registry
// file it must never hand to it.
#include <memory>
#include <string>

#include "host/host.h"

namespace vantrel {

// regedit.exe /a: writes the key, such as HKEY_CURRENT_USER\..., to the file as 8-bit
// text. False when the editor did not start; that it started proves nothing more.
bool exportRegistryKey(Host& host, const std::string& file, const std::string& fullKey);

// regedit.exe /s: imports the file silently. False when the editor did not start. The
// caller holds the file, so what the editor reads is what was held or checked.
bool importRegistryFile(Host& host, const std::string& file);

enum class Vouching { Vouched, Rejected, Unopened };

// A registry file that no hold of ours covered since it was written may be anybody's: it
// is held, then checked to name nothing but `fullKey`. Only a vouched file stays held, in
// `hold`; for one that could not be opened, `reason` says why.
Vouching holdAndCheck(Host& host, const std::string& file, const std::string& fullKey,
                      std::unique_ptr<HeldFile>& hold, std::string& reason);

// The held file's bytes written to `path`, in place of any file there, which is then held for
// reading; null, with the reason, and no file, on any failure.
std::unique_ptr<HeldFile> copyAndHold(Host& host, HeldFile& from, const std::string& path, std::string& reason);

// The boxes of a restore the editor could not start, and of a file that could not be opened
// for its check.
void sayCannotRestore(Host& host);
void sayCannotCheck(Host& host, const std::string& file, const std::string& reason);

// A registry file that names more than `fullKey`, or is no REGEDIT4 file, is renamed to
// *.rejected, so that no later start or close imports it, and the user is told.
void setAside(Host& host, const std::string& file, const std::string& fullKey);

}  // namespace vantrel
