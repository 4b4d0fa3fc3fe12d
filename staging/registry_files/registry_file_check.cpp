#include "staging/registry_files/registry_file_check.h"

#include <array>

#include "staging/ascii_case.h"

namespace vantrel {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";

// What regedit might take for a blank before a "[", or drop when it turns the line into
// Unicode: controls, blanks and every byte outside ASCII. A genuine export starts its
// lines with "[", a quotation mark, "@" or the blanks of a continued hex value.
bool skippedAtLineStart(unsigned char c) { return c <= ' ' || c >= 0x80; }

}  // namespace

RegistryFileCheck::RegistryFileCheck(std::string_view key) : key_(key) {}

void RegistryFileCheck::feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size && !failed_; ++i) byte(static_cast<unsigned char>(data[i]));
}

void RegistryFileCheck::byte(unsigned char c) {
    // regedit stops reading at a zero byte, and a UTF-16 file is full of them.
    if (c == 0) {
        failed_ = true;
        return;
    }
    // CR LF, a lone LF and a lone CR all end a line.
    const bool lineEnd = c == '\r' || c == '\n';
    switch (state_) {
    case State::Header:
        if (lineEnd) {
            failed_ = header_ != kHeader;
            state_ = State::LineStart;
        } else if (header_.size() < kHeader.size()) {
            header_ += static_cast<char>(c);
        } else {
            failed_ = true;
        }
        return;
    case State::LineStart:
        if (lineEnd || skippedAtLineStart(c)) return;
        if (c == '[') {
            state_ = State::KeyName;
            matched_ = 0;
            deletion_ = false;
        } else {
            state_ = State::RestOfLine;
        }
        return;
    case State::KeyName:
        if (matched_ == 0 && !deletion_ && c == '-') {
            deletion_ = true;
        } else if (matched_ < key_.size()) {
            failed_ = asciiUpper(c) != asciiUpper(static_cast<unsigned char>(key_[matched_]));
            ++matched_;
        } else {
            // The key itself, or one below it; never a longer name such as 7.0evil.
            failed_ = c != ']' && c != '\\';
            state_ = State::RestOfLine;
        }
        return;
    case State::RestOfLine:
        if (lineEnd) state_ = State::LineStart;
        return;
    }
}

bool RegistryFileCheck::passed() const {
    if (failed_) return false;
    if (state_ == State::Header) return header_ == kHeader;
    // A key line cut short by the end of the file names less than the whole key.
    return state_ != State::KeyName;
}

bool namesOnlyKey(ByteSource& file, std::string_view key) {
    RegistryFileCheck check(key);
    std::array<char, 16384> buffer;
    for (std::size_t n; (n = file.read(buffer.data(), buffer.size())) > 0;) check.feed(buffer.data(), n);
    return !file.failed() && check.passed();
}

}  // namespace vantrel
