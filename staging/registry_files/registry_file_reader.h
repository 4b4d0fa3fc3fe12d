#pragma once
// Reads the key lines and value lines of an 8-bit registry file the way regedit.exe takes
// them, fed in pieces of any size and in fixed memory: enough to ask the registry
// afterwards whether what the file names is there.
#include <cstddef>
#include <string>
#include <string_view>

#include "host/host.h"

namespace vantrel {

class RegistryFileReader {
public:
    class Visitor {
    public:
        virtual ~Visitor() = default;
        // A key line: the name between the brackets, without a leading "-".
        virtual void key(std::string_view name, bool deletion) = 0;
        // A value line: the name with its escapes undone ("" for "@"), and the text after
        // "=" up to the end of the line; `cut` when the line was longer than the reader keeps.
        virtual void value(std::string_view name, std::string_view data, bool cut) = 0;
        // A key line or value name longer than the reader keeps: it cannot be told.
        virtual void unreadable() = 0;
        // A comment line, which regedit passes over: what follows the ";".
        virtual void comment(std::string_view text) { (void)text; }
        // True once the visitor needs nothing more from the file.
        virtual bool done() const { return false; }
    };

    // Lines are kept up to this many bytes; registry key and value names are far shorter.
    static constexpr std::size_t kLineLimit = 64 * 1024;

    // On a double-byte code page the second byte of a character is never an escape.
    RegistryFileReader(Visitor& visitor, const AnsiCodePage& page) : visitor_(visitor), page_(page) {}

    // False once reading may stop: a zero byte (regedit stops there) or a visitor that is done.
    bool feed(const char* data, std::size_t size);
    // The last line, when the file does not end with a line end.
    void finish();
    // Feeds the source until it ends or reading may stop, then finishes; false when it failed.
    bool readFrom(ByteSource& source);

private:
    void endLine();

    Visitor& visitor_;
    const AnsiCodePage& page_;
    std::string line_;
    bool cut_ = false;
    bool afterCr_ = false;
    bool continued_ = false;  // this line carries on the data of a value line ending in "\"
    bool stopped_ = false;
    char lastNonBlank_ = 0;
};

// "text" of a REGEDIT4 string value, from the opening quotation mark to the closing one,
// with \\ and \" undone. False when `data` is no such string.
bool stringValueData(std::string_view data, std::string& text, const AnsiCodePage& page);

}  // namespace vantrel
