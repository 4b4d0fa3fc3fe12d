/*
 * Checks whether the launcher's own path can be written in the ANSI code page, and shows an Error
 * box when it cannot.
 */
#include "staging/nameable_places.h"

#include "staging/locations.h"
#include "staging/message_text.h"

namespace vantrel {

namespace {

const char kCannotName[] =
    "Vantrel cannot work with %WHAT% \"%PATH%\": its path has characters that this Windows' code page "
    "cannot write in 8-bit text, and the registry files and the IDE need such text. %ADVICE% "
    "Nothing was changed.";

// The result is false in each case, so a check can return it directly.
bool refuse(Host& host, const char* what, const std::string& path, const char* advice) {
    host.messageDlg(filledIn(filledIn(filledIn(kCannotName, "%WHAT%", what), "%PATH%", path), "%ADVICE%", advice),
                    BoxKind::Error, BoxButtons::Ok, TextCode::Utf8);
    return false;
}

}  // namespace

bool placesCanBeNamed(Host& host) {
    // A UTF-8 path has no byte that a code page could take for half a separator.
    if (const WideText module = host.moduleFileNameWide(); !module.ansiExact)
        return refuse(host, "the launcher folder", folderPart(module.utf8, windows1252()),
                      "Move the launcher folder to a path whose characters this Windows' code page can write, "
                      "then start Vantrel again.");
    return true;
}

}  // namespace vantrel
