#pragma once
// The registry template read as 8-bit REGEDIT4 text, in whichever of the registry editor's
// formats it was saved. REGEDIT4 passes through as it stands. A file in the editor's Unicode
// format ("Windows Registry Editor Version 5.00", in UTF-16 with its byte-order mark, or the
// same header in 8-bit text) becomes the text that the REGEDIT4 writer gives for the same
// values: the first line "REGEDIT4", the text in the ANSI code page, and the data of string
// values given as hexadecimal bytes (hex(1), hex(2), hex(7)), UTF-16 there, turned into the
// code page and wrapped again. In fixed memory, whatever the size of the file.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"

namespace vantrel {

enum class TemplateFormat {
    Regedit4,        // first line "REGEDIT4", 8-bit text
    Unicode,         // first line "Windows Registry Editor Version 5.00", UTF-16LE after its byte-order mark
    Version5In8Bit,  // the same first line in 8-bit text
    Neither,         // also an empty file, a zero first byte, "REGEDIT" (3.1), a UTF-8 byte-order mark
};

// How many of a file's first bytes tell its format.
constexpr std::size_t kTemplateFormatBytes = 76;
// UTF-16 goes into the code page in pieces of this many characters (one fewer where a
// surrogate pair would be parted), the text and the data of each value alike.
constexpr std::size_t kTemplateWidePiece = 16 * 1024;

// The format that a template's first bytes show: its first kTemplateFormatBytes bytes, or all
// of them when the file is shorter. The header line must stand alone at the file's start,
// ended by CR, LF, a zero or the end of the file.
TemplateFormat templateFormat(std::string_view firstBytes);

// Reads a template as REGEDIT4 text. Fails, with a reason for the user, on a file in neither
// format and on text that the ANSI code page cannot write; a read failure of the file itself
// keeps the file's own reason. Like the template itself, the text ends at its first zero (a
// zero character in UTF-16).
class TemplateDecoder : public ByteSource {
public:
    // `host` turns UTF-16 into the ANSI code page and knows its double-byte characters.
    TemplateDecoder(ByteSource& raw, Host& host);
    TemplateDecoder(std::unique_ptr<ByteSource> raw, Host& host);
    ~TemplateDecoder() override;

    // The template's format, from its first bytes (read now if they were not yet); Neither
    // also when they could not be read, which failed() then tells.
    TemplateFormat format();

    std::size_t read(char* buffer, std::size_t size) override;
    bool failed() const override;
    std::string failureReason() const override;

private:
    class Version5;

    std::unique_ptr<ByteSource> owned_;
    ByteSource& raw_;
    Host& host_;
    bool probed_ = false;
    TemplateFormat format_ = TemplateFormat::Neither;
    std::string head_;        // the first bytes, handed out before the rest of a REGEDIT4 file
    std::size_t headAt_ = 0;
    std::unique_ptr<Version5> version5_;
    std::string reason_;      // ours, when we failed
};

}  // namespace vantrel
