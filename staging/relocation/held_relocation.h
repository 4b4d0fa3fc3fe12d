#pragma once
// A file the launcher writes and then hands to another program (regedit.exe) is held from
// the moment it exists: written through the hold, then kept for reading alone until the
// other program is done with it. Together with a folder only administrators can write,
// nothing else can change the file between its writing and its reading, so it is written
// once and never read back to be checked.
#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"

namespace vantrel {

struct HeldRelocation {
    std::unique_ptr<HeldFile> hold;  // null when anything failed
    std::string failedFile;          // the file that could not be read or written
    std::string reason;              // the system's reason, or ours
};

// How the source is read: as the 8-bit text it is, or as a registry template in either of
// the registry editor's formats, turned into REGEDIT4 (see template_decoder.h).
enum class SourceText { AsItStands, AnyTemplateFormat };

// Relocates `sourcePath` into `targetPath` (see relocateStream), created held and written
// through the hold, which then keeps it for reading alone. On any failure the target, also
// one that stood there before, is let go and deleted. Never throws.
HeldRelocation relocateAndHold(Host& host, const std::string& sourcePath, const std::string& targetPath,
                               std::string_view search, std::string_view replacement,
                               SourceText text = SourceText::AsItStands);

}  // namespace vantrel
