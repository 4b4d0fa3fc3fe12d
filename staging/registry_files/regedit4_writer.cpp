#include "staging/registry_files/regedit4_writer.h"

#include "staging/regedit_hex.h"

namespace vantrel {

namespace {

constexpr std::uint32_t kString = 1, kBinary = 3, kDword = 4;
// A long hexadecimal value goes out in parts of about this size, so it costs no memory.
constexpr std::size_t kPart = 16 * 1024;

// The text a quoted REGEDIT4 string would carry: the data without its closing zero. False
// when that text holds what a quoted string cannot: CR, LF or a zero.
bool quotable(std::string_view data, std::string_view& text) {
    text = data;
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The number in lower-case hexadecimal, at least `width` digits.
void appendHex(std::uint32_t number, int width, std::string& out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    int shift = 28;
    while (shift >= 4 * width && (number >> shift) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) out += kDigits[(number >> shift) & 15];
}

}  // namespace

bool Regedit4Writer::write(const std::string& text) {
    if (!failed_ && !text.empty()) failed_ = !out_.write(text.data(), text.size());
    return !failed_;
}

void Regedit4Writer::appendQuoted(std::string_view text, std::string& line) const {
    line += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (page_.leadByte[static_cast<unsigned char>(c)] && i + 1 < text.size()) {
            line += c;
            line += text[++i];
            continue;
        }
        if (c == '\\' || c == '"') line += '\\';
        line += c;
    }
    line += '"';
}

bool Regedit4Writer::header() { return write("REGEDIT4\r\n\r\n"); }

bool Regedit4Writer::key(std::string_view fullName) {
    std::string line = inKey_ ? "\r\n[" : "[";
    line.append(fullName);
    line += "]\r\n";
    inKey_ = true;
    return write(line);
}

bool Regedit4Writer::value(const RegistryValue& value) {
    std::string line;
    if (value.name.empty())
        line += '@';
    else
        appendQuoted(value.name, line);
    line += '=';

    std::string_view text;
    if (value.type == kString && quotable(value.data, text)) {
        appendQuoted(text, line);
        line += "\r\n";
        return write(line);
    }
    if (value.type == kDword && value.data.size() == 4) {
        std::uint32_t number = 0;
        for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.data[i]);
        line += "dword:";
        appendHex(number, 8, line);
        line += "\r\n";
        return write(line);
    }
    if (value.type == kBinary) {
        line += "hex:";
    } else {
        line += "hex(";
        appendHex(value.type, 1, line);
        line += "):";
    }
    RegeditHexData hex(line.size());
    for (const char byte : value.data) {
        hex.add(static_cast<unsigned char>(byte), line);
        if (line.size() >= kPart) {
            if (!write(line)) return false;
            line.clear();
        }
    }
    line += "\r\n";
    return write(line);
}

bool Regedit4Writer::end() {
    if (!inKey_) return !failed_;
    inKey_ = false;
    return write("\r\n");
}

}  // namespace vantrel
