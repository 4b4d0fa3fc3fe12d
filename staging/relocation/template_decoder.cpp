#include "staging/relocation/template_decoder.h"

#include <algorithm>
#include <cstdint>

#include "staging/ascii_case.h"
#include "staging/regedit_hex.h"

namespace vantrel {

namespace {

constexpr std::string_view kRegedit4 = "REGEDIT4";
constexpr std::string_view kVersion5 = "Windows Registry Editor Version 5.00";

const char kNeither[] =
    "it is neither an 8-bit REGEDIT4 file nor one in the registry editor's Unicode format "
    "(\"Windows Registry Editor Version 5.00\")";
// After "its line N".
const char kUnwritable[] = " holds text that this Windows' code page cannot write in 8-bit text";
const char kBadHex[] = " holds a value whose hexadecimal data cannot be read";

constexpr std::size_t kReadPiece = 64 * 1024;
constexpr std::size_t kWidePiece = kTemplateWidePiece;

constexpr std::uint32_t kString = 1, kExpandString = 2, kMultiString = 7;

bool headerEnds(std::string_view rest) {
    return rest.empty() || rest[0] == '\r' || rest[0] == '\n' || rest[0] == '\0';
}

bool blank(unsigned char c) { return c == ' ' || c == '\t'; }

std::string withLine(const char* reason, std::size_t line) {
    return "its line " + std::to_string(line) + reason;
}

// UTF-16 gathered until it goes into the code page, one piece at a time; a piece ends before
// the first half of a surrogate pair whose second half has not come yet.
class WidePiece {
public:
    void add(char16_t c) { units_[size_++] = c; }
    bool full() const { return size_ == kWidePiece; }
    // What can go now: all of it when nothing follows, else all but a first half at the end.
    std::u16string_view ready(bool last) const {
        const bool parted = !last && size_ > 0 && units_[size_ - 1] >= 0xD800 && units_[size_ - 1] <= 0xDBFF;
        return std::u16string_view(units_.get(), size_ - parted);
    }
    // Drops what went, keeping the rest (at most one half of a pair) for the next piece.
    void drop(std::size_t gone) {
        std::copy(units_.get() + gone, units_.get() + size_, units_.get());
        size_ -= gone;
    }
    void clear() { size_ = 0; }

private:
    std::unique_ptr<char16_t[]> units_{new char16_t[kWidePiece]};
    std::size_t size_ = 0;
};

}  // namespace

TemplateFormat templateFormat(std::string_view bytes) {
    if (bytes.starts_with(kRegedit4) && headerEnds(bytes.substr(kRegedit4.size()))) return TemplateFormat::Regedit4;
    if (bytes.starts_with(kVersion5) && headerEnds(bytes.substr(kVersion5.size())))
        return TemplateFormat::Version5In8Bit;
    if (!bytes.starts_with("\xFF\xFE")) return TemplateFormat::Neither;
    std::string_view rest = bytes.substr(2);
    for (const char c : kVersion5) {
        if (rest.size() < 2 || rest[0] != c || rest[1] != '\0') return TemplateFormat::Neither;
        rest.remove_prefix(2);
    }
    if (rest.empty()) return TemplateFormat::Unicode;
    if (rest.size() < 2 || rest[1] != '\0') return TemplateFormat::Neither;
    return headerEnds(rest.substr(0, 1)) ? TemplateFormat::Unicode : TemplateFormat::Neither;
}

namespace {

// A version 5 file, as 8-bit text in the code page (the Unicode format's text once turned into
// it), rewritten line by line as REGEDIT4: the header line becomes "REGEDIT4", the UTF-16 data
// of hex(1), hex(2) and hex(7) values becomes the code page's bytes, wrapped as the writer
// wraps them; every other byte stays as it is. Each line ends in CR LF.
class Version5Lines {
public:
    Version5Lines(std::string& out, Host& host, std::string& reason)
        : out_(out), host_(host), page_(host.codePage()), reason_(reason) {}

    // Returns false once the text cannot be turned into REGEDIT4 (the reason is set).
    bool feed(std::string_view text) {
        for (const char c : text) {
            if (!reason_.empty()) return false;
            byte(static_cast<unsigned char>(c));
        }
        return reason_.empty();
    }

    bool finish() {
        switch (state_) {
        case State::Header:
            out_ += kRegedit4;
            out_ += "\r\n";
            break;
        case State::Type: out_ += typeText_; break;
        case State::Hex: endValue(); break;
        default: break;
        }
        if (reason_.empty() && lineOpen_) out_ += "\r\n";
        return reason_.empty();
    }

    // The line the next byte is on, counted from 1, and whether an LF there would end the
    // line that a CR has just ended.
    std::size_t line() const { return line_; }
    bool afterCr() const { return afterCr_; }

private:
    enum class State { Header, LineStart, Name, AfterName, Type, Rest, Hex };

    void byte(unsigned char c) {
        if (c == '\n' && afterCr_) {
            afterCr_ = false;
            return;
        }
        afterCr_ = c == '\r';
        if (c == '\r' || c == '\n') return lineEnd();
        switch (state_) {
        case State::Header: return;
        case State::LineStart:
            if (c == '"') state_ = State::Name;
            else if (c == '@') state_ = State::AfterName;
            else if (!blank(c)) state_ = State::Rest;
            return emit(c);
        case State::Name:
            // A name's escaped or second bytes are never its closing quotation mark.
            if (skipNext_) skipNext_ = false;
            else if (c == '\\' || page_.leadByte[c]) skipNext_ = true;
            else if (c == '"') state_ = State::AfterName;
            return emit(c);
        case State::AfterName:
            if (c == '=') {
                state_ = State::Type;
                typeText_.clear();
            } else if (!blank(c)) {
                state_ = State::Rest;
            }
            return emit(c);
        case State::Type: return typeByte(c);
        case State::Rest: return emit(c);
        case State::Hex: return hexByte(c);
        }
    }

    void emit(unsigned char c) {
        out_ += static_cast<char>(c);
        ++column_;
        lineOpen_ = true;
    }

    void emitText(std::string_view text) {
        for (const char c : text) emit(static_cast<unsigned char>(c));
    }

    // "hex(N):" is looked at before it goes out: the string types' data is written anew.
    void typeByte(unsigned char c) {
        if (typeText_.empty() && blank(c)) return emit(c);
        typeText_ += static_cast<char>(c);
        const std::size_t n = typeText_.size();
        bool fits;
        if (n <= 4) {
            fits = c == "hex("[n - 1] || (n <= 3 && c == "HEX"[n - 1]);
        } else if (typeText_[n - 2] == ')') {
            if (c == ':') return typeEnded();
            fits = false;
        } else {
            // Up to eight digits, then ")" after at least one.
            fits = hexDigit(static_cast<char>(c)) >= 0 ? n <= 12 : c == ')' && n > 5;
        }
        if (fits) return;
        emitText(typeText_);
        state_ = State::Rest;
    }

    void typeEnded() {
        std::uint32_t type = 0;
        for (std::size_t i = 4; i + 2 < typeText_.size(); ++i)
            type = type << 4 | static_cast<std::uint32_t>(hexDigit(typeText_[i]));
        emitText(typeText_);
        if (type != kString && type != kExpandString && type != kMultiString) {
            state_ = State::Rest;
            return;
        }
        state_ = State::Hex;
        hex_ = RegeditHexData(column_);
        valueLine_ = line_;
        digits_ = 0;
        continued_ = false;
        lowByte_ = -1;
        wide_.clear();
    }

    void hexByte(unsigned char c) {
        if (blank(c)) return;
        const int digit = hexDigit(static_cast<char>(c));
        if (continued_ || (digit < 0 && c != ',' && c != '\\') || (digit >= 0 && digits_ == 2) ||
            (c == ',' && digits_ == 0) || (c == '\\' && digits_ != 0))
            return fail(kBadHex, line_);
        if (digit >= 0) {
            value_ = digits_++ == 0 ? digit : value_ << 4 | digit;
        } else if (c == ',') {
            dataByte(static_cast<unsigned char>(value_));
            digits_ = 0;
        } else {
            continued_ = true;
        }
    }

    void dataByte(unsigned char b) {
        if (lowByte_ < 0) {
            lowByte_ = b;
            return;
        }
        wide_.add(static_cast<char16_t>(lowByte_ | b << 8));
        lowByte_ = -1;
        if (wide_.full()) convertData(false);
    }

    // The UTF-16 data so far in the code page's bytes, but for a first half of a pair
    // that the rest of the value completes.
    void convertData(bool last) {
        const std::u16string_view text = wide_.ready(last);
        if (!host_.ansiFromWide(text, ansi_)) return fail(kUnwritable, valueLine_);
        for (const char b : ansi_) hex_.add(static_cast<unsigned char>(b), out_);
        wide_.drop(text.size());
    }

    void endValue() {
        if (digits_ > 0) dataByte(static_cast<unsigned char>(value_));
        digits_ = 0;
        // An odd last byte: Windows lets a string value hold one and the editor writes it as
        // it stands, but it is no character. It goes, as when the 8-bit functions read such
        // a value, rather than the whole template.
        lowByte_ = -1;
        convertData(true);
        state_ = State::Rest;
    }

    void lineEnd() {
        if (state_ == State::Hex && continued_) {
            continued_ = false;
            ++line_;
            return;
        }
        if (state_ == State::Header) out_ += kRegedit4;
        if (state_ == State::Type) out_ += typeText_;
        if (state_ == State::Hex) endValue();
        out_ += "\r\n";
        state_ = State::LineStart;
        skipNext_ = false;
        column_ = 0;
        lineOpen_ = false;
        ++line_;
    }

    void fail(const char* reason, std::size_t line) {
        if (reason_.empty()) reason_ = withLine(reason, line);
    }

    std::string& out_;
    Host& host_;
    const AnsiCodePage& page_;
    std::string& reason_;

    State state_ = State::Header;
    std::size_t line_ = 1;
    bool afterCr_ = false;
    bool lineOpen_ = false;
    std::size_t column_ = 0;
    bool skipNext_ = false;
    std::string typeText_;

    RegeditHexData hex_{0};
    std::size_t valueLine_ = 0;
    int digits_ = 0;
    int value_ = 0;
    bool continued_ = false;  // a "\" ended the data on this line
    int lowByte_ = -1;        // the first byte of a UTF-16 character, until its second comes
    WidePiece wide_;
    std::string ansi_;
};

}  // namespace

// The bytes of a version 5 file after its first ones: UTF-16 turned into the code page in
// pieces that never part a surrogate pair, or 8-bit text as it is; then REGEDIT4.
class TemplateDecoder::Version5 {
public:
    Version5(ByteSource& raw, Host& host, bool utf16, std::string_view head, std::string& reason)
        : raw_(raw), host_(host), utf16_(utf16), reason_(reason), lines_(out_, host, reason),
          piece_(new char[kReadPiece]) {
        take(head.substr(utf16 ? 2 : 0));
    }

    std::size_t read(char* buffer, std::size_t size) {
        while (at_ == out_.size() && !ended_) {
            out_.clear();
            at_ = 0;
            const std::size_t got = raw_.read(piece_.get(), kReadPiece);
            if (got == 0) {
                if (!raw_.failed()) end();
                ended_ = true;
            } else {
                take(std::string_view(piece_.get(), got));
            }
        }
        if (!reason_.empty()) return 0;
        const std::size_t n = std::min(size, out_.size() - at_);
        std::copy_n(out_.data() + at_, n, buffer);
        at_ += n;
        return n;
    }

private:
    void take(std::string_view bytes) {
        if (ended_) return;
        if (!utf16_) {
            const std::size_t zero = bytes.find('\0');
            if (!lines_.feed(bytes.substr(0, zero))) ended_ = true;
            else if (zero != std::string_view::npos) end();
            return;
        }
        for (const char b : bytes) {
            if (lowByte_ < 0) {
                lowByte_ = static_cast<unsigned char>(b);
                continue;
            }
            const auto unit = static_cast<char16_t>(lowByte_ | static_cast<unsigned char>(b) << 8);
            lowByte_ = -1;
            if (unit == 0) return end();
            wide_.add(unit);
            if (wide_.full() && !convert(false)) return;
        }
    }

    void end() {
        if (ended_) return;
        // A last odd byte is no whole character: it is left out.
        if (!utf16_ || convert(true)) lines_.finish();
        ended_ = true;
    }

    // False once the text cannot be turned into REGEDIT4 (the reason is set).
    bool convert(bool last) {
        const std::u16string_view text = wide_.ready(last);
        if (!host_.ansiFromWide(text, ansi_)) {
            reason_ = withLine(kUnwritable, failingLine(text));
            ended_ = true;
            return false;
        }
        wide_.drop(text.size());
        if (lines_.feed(ansi_)) return true;
        ended_ = true;
        return false;
    }

    // The line of the first character that the code page cannot write: each line of the
    // piece turned on its own, only once the piece failed.
    std::size_t failingLine(std::u16string_view text) {
        std::size_t line = lines_.line();
        bool afterCr = lines_.afterCr();
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            const bool lineEnd = i < text.size() && (text[i] == u'\r' || text[i] == u'\n');
            if (i < text.size() && !lineEnd) {
                afterCr = false;
                continue;
            }
            if (!host_.ansiFromWide(text.substr(start, i - start), ansi_)) return line;
            if (i < text.size() && !(text[i] == u'\n' && afterCr)) ++line;
            afterCr = i < text.size() && text[i] == u'\r';
            start = i + 1;
        }
        return lines_.line();
    }

    ByteSource& raw_;
    Host& host_;
    const bool utf16_;
    std::string& reason_;
    std::string out_;
    std::size_t at_ = 0;
    Version5Lines lines_;
    std::unique_ptr<char[]> piece_;
    int lowByte_ = -1;
    WidePiece wide_;
    std::string ansi_;
    bool ended_ = false;
};

TemplateDecoder::TemplateDecoder(ByteSource& raw, Host& host) : raw_(raw), host_(host) {}

TemplateDecoder::TemplateDecoder(std::unique_ptr<ByteSource> raw, Host& host)
    : owned_(std::move(raw)), raw_(*owned_), host_(host) {}

TemplateDecoder::~TemplateDecoder() = default;

TemplateFormat TemplateDecoder::format() {
    if (probed_) return format_;
    probed_ = true;
    head_.resize(kTemplateFormatBytes);
    head_.resize(readFully(raw_, head_.data(), head_.size()));
    if (raw_.failed()) return format_;
    format_ = templateFormat(head_);
    if (format_ == TemplateFormat::Neither)
        reason_ = kNeither;
    else if (format_ != TemplateFormat::Regedit4)
        version5_ = std::make_unique<Version5>(raw_, host_, format_ == TemplateFormat::Unicode, head_, reason_);
    return format_;
}

std::size_t TemplateDecoder::read(char* buffer, std::size_t size) {
    format();
    if (version5_) return version5_->read(buffer, size);
    if (format_ != TemplateFormat::Regedit4) return 0;
    // REGEDIT4 as it stands: the first bytes again, and the rest straight from the file, in
    // reads that start where the caller's would have started.
    if (headAt_ == head_.size()) return raw_.read(buffer, size);
    const std::size_t n = std::min(size, head_.size() - headAt_);
    std::copy_n(head_.data() + headAt_, n, buffer);
    headAt_ += n;
    return n < size && headAt_ == head_.size() ? n + raw_.read(buffer + n, size - n) : n;
}

bool TemplateDecoder::failed() const { return !reason_.empty() || raw_.failed(); }

std::string TemplateDecoder::failureReason() const { return reason_.empty() ? raw_.failureReason() : reason_; }

}  // namespace vantrel
