#pragma once
// The relocation itself: the template's lines streamed through, with the IDE's former root
// folder replaced by the IDE tree inside the launcher folder.
#include <string>
#include <string_view>

#include "host/ansi_code_page.h"
#include "host/host.h"

namespace vantrel {

// rootdir with every "\" doubled, then every lower-case "xx" replaced by the drive.
std::string searchText(const std::string& rootdir, const std::string& windowsDrive, const AnsiCodePage& page);

// launcherFolder followed by "\Files\Delphi7", with every "\" doubled.
std::string replacementText(const std::string& launcherFolder, const AnsiCodePage& page);

// Every "\" doubled, as a registry file writes a path; on a double-byte page the second
// byte of a character is no backslash, whatever its value.
std::string doubledBackslashes(std::string_view path, const AnsiCodePage& page);

enum class StreamOutcome { Done, ReadFailed, WriteFailed };

// Reads the template up to its first zero byte as lines (CR LF, lone LF and lone CR end a
// line), replaces every occurrence of `search` in each line, compared in upper case on
// `page`, by `replacement`, and writes every line followed by CR LF. Streams in fixed
// buffers, so neither a large file nor a long line costs memory. Does not close `out`.
StreamOutcome relocateStream(ByteSource& in, ByteSink& out, std::string_view search,
                             std::string_view replacement, const AnsiCodePage& page);

}  // namespace vantrel
