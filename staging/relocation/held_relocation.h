#pragma once
// A file the launcher writes and then hands to another program (regedit.exe) is written,
// closed and only then held: in that moment any program could rewrite it. So a keyed
// digest is taken of the bytes as they are written and again of the held file, and the
// file counts only when the two agree; that costs one read of the file.
#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"

namespace vantrel {

struct HeldRelocation {
    std::unique_ptr<HeldFile> hold;  // null when anything failed
    std::string failedFile;          // the file that could not be read, written or vouched for
    std::string reason;              // the system's reason, or ours
};

// How the source is read: as the 8-bit text it is, or as a registry template in either of
// the registry editor's formats, turned into REGEDIT4 (see template_decoder.h).
enum class SourceText { AsItStands, AnyTemplateFormat };

// Relocates `sourcePath` into `targetPath` (see relocateStream), closes it, holds it and
// checks that the held file is what was written. On any failure the target, also one
// that stood there before, is deleted. Never throws.
HeldRelocation relocateAndHold(Host& host, const std::string& sourcePath, const std::string& targetPath,
                               std::string_view search, std::string_view replacement,
                               SourceText text = SourceText::AsItStands);

}  // namespace vantrel
