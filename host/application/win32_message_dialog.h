#pragma once
#include <string>

#include "host/host.h"
#include "host/application/win32_application.h"

namespace vantrel::win32 {

// The class library's modal message dialog: an icon, the text and OK or Yes/No.
// Enter presses the default button (OK or Yes), Escape presses No where it is offered,
// else OK; a close through the frame gives Closed. A quit request that arrives while it
// is open ends it with Closed and is passed on to the main loop; once the application
// has been told to end, no box is shown at all.
// The text is in the ANSI code page, or in UTF-8 where `code` says so.
BoxResult MessageDlg(Application& app, const std::string& text, BoxKind kind, BoxButtons buttons,
                     TextCode code = TextCode::Ansi);

}  // namespace vantrel::win32
