/*
 * Cuts a registry file into lines and tells a visitor what each one names. feed() gathers a line,
 * and endLine() sorts it by its first character that is not a blank and calls the visitor.
 * Everything half read is kept in members, so a piece may end inside a line or between CR and LF.
 * The visitor gets views of buffers that are cleared or gone after the call, so it has to copy
 * what it keeps.
 */
#include "staging/registry_files/registry_file_reader.h"

#include <array>

namespace vantrel {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmedFront(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    return text;
}

// A quoted name from its opening quotation mark; `rest` gets what follows the closing one.
// regedit escaped whole characters before it turned them into 8-bit text.
bool quotedName(std::string_view text, std::string& name, std::string_view& rest, const AnsiCodePage& page) {
    name.clear();
    for (std::size_t i = 1; i < text.size(); ++i) {
        // The pair is copied whole because its second byte can have the value of a backslash: on
        // code page 932 one katakana letter is 83 5C. Taken as an escape, that 5C would swallow
        // the next character, perhaps the closing quotation mark.
        if (page.leadByte[static_cast<unsigned char>(text[i])] && i + 1 < text.size()) {
            name += text[i];
            name += text[++i];
        } else if (text[i] == '\\' && i + 1 < text.size()) {
            name += text[++i];
        } else if (text[i] == '"') {
            rest = text.substr(i + 1);
            return true;
        } else {
            name += text[i];
        }
    }
    return false;
}

}  // namespace

bool RegistryFileReader::feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size && !stopped_; ++i) {
        const char c = data[i];
        if (c == '\0') {
            stopped_ = true;
            break;
        }
        // The LF of a CR LF pair is no line of its own. Counted as an empty one, it would end a
        // continuation: after "hex:01,\" the next row of bytes would be read as a new line.
        if (c == '\n' && afterCr_) {
            afterCr_ = false;
            continue;
        }
        afterCr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            endLine();
            continue;
        }
        // Noted even for bytes beyond the limit, so a hex line that was cut still tells whether
        // the next line carries it on. Blanks after the backslash do not hide it.
        if (!blank(c)) lastNonBlank_ = c;
        if (line_.size() < kLineLimit)
            line_ += c;
        else
            cut_ = true;
    }
    return !stopped_;
}

void RegistryFileReader::finish() {
    if (!stopped_ && (!line_.empty() || cut_)) endLine();
}

bool RegistryFileReader::readFrom(ByteSource& source) {
    std::array<char, 16384> buffer;
    for (std::size_t n; (n = source.read(buffer.data(), buffer.size())) > 0;)
        if (!feed(buffer.data(), n)) break;
    finish();
    return !source.failed();
}

void RegistryFileReader::endLine() {
    const bool wasContinued = continued_;
    // Hex data goes on over lines that end in a backslash.
    continued_ = lastNonBlank_ == '\\';
    const std::string_view line = trimmedFront(line_);
    if (!wasContinued && !line.empty()) {
        if (line.front() == '[') {
            // The last bracket closes the name, since a key name may hold one itself:
            // [HKEY_CURRENT_USER\a]b] names HKEY_CURRENT_USER\a]b. In a cut line the last bracket
            // may be lost, so that line is unreadable whatever was found.
            const std::size_t close = line.rfind(']');
            if (cut_ || close == std::string_view::npos) {
                if (cut_) visitor_.unreadable();
            } else {
                std::string_view name = line.substr(1, close - 1);
                const bool deletion = !name.empty() && name.front() == '-';
                if (deletion) name.remove_prefix(1);
                visitor_.key(name, deletion);
            }
            continued_ = false;
        } else if (line.front() == ';') {
            if (!cut_) visitor_.comment(line.substr(1));
            continued_ = false;
        } else if (line.front() == '"' || line.front() == '@') {
            std::string name;
            std::string_view rest = line.substr(1);
            // A cut line is unreadable only when its name did not end within the part kept;
            // otherwise the value is reported with `cut` set.
            if (line.front() == '"' && !quotedName(line, name, rest, page_)) {
                if (cut_) visitor_.unreadable();
            } else {
                rest = trimmedFront(rest);
                if (!rest.empty() && rest.front() == '=') visitor_.value(name, trimmedFront(rest.substr(1)), cut_);
            }
        }
    }
    line_.clear();
    cut_ = false;
    lastNonBlank_ = 0;
    if (visitor_.done()) stopped_ = true;
}

// Only blanks may follow the closing quotation mark. On false, `text` may already hold part of the
// string.
bool stringValueData(std::string_view data, std::string& text, const AnsiCodePage& page) {
    std::string_view rest;
    if (data.empty() || data.front() != '"' || !quotedName(data, text, rest, page)) return false;
    return trimmedFront(rest).empty();
}

}  // namespace vantrel
