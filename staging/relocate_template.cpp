#include "staging/relocate_template.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vantrel {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// Leftmost, non-overlapping, exact case; what was put in is not searched again.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t start = 0;
    for (std::size_t at; !from.empty() && (at = text.find(from, start)) != text.npos;
         start = at + from.size()) {
        result.append(text, start, at - start);
        result.append(to);
    }
    result.append(text, start);
    return result;
}

std::string upperCase(std::string_view text, const AnsiCodePage& page) {
    std::string result(text);
    for (std::size_t i = 0; i < result.size(); ++i) {
        auto b = static_cast<std::uint8_t>(result[i]);
        if (page.isDoubleByte() && page.leadByte[b] && i + 1 < result.size()) {
            auto trail = static_cast<std::uint8_t>(result[i + 1]);
            std::uint16_t pair = page.upperPair[(b << 8) | trail];
            result[i] = static_cast<char>(pair >> 8);
            result[++i] = static_cast<char>(pair & 0xFF);
        } else {
            result[i] = static_cast<char>(page.upper[b]);
        }
    }
    return result;
}

// The replacement as it would be done on each whole line, one byte at a time: a KMP
// automaton over upper-cased bytes, holding back only the original bytes that may still
// turn out to be the start of an occurrence.
class LineRelocator {
public:
    LineRelocator(ByteSink& out, std::string_view search, std::string_view replacement,
                  const AnsiCodePage& page)
        : out_(out),
          page_(page),
          doubleByte_(page.isDoubleByte()),
          pattern_(upperCase(search, page)),
          replacement_(replacement),
          border_(pattern_.size() + 1, 0),
          pendingBytes_(pattern_.size()),
          pendingTrail_(pattern_.size()),
          buffer_(new unsigned char[kBufferSize]) {
        const std::size_t m = pattern_.size();
        for (std::size_t i = 1; i < m; ++i) {
            std::size_t k = border_[i];
            while (k > 0 && pattern_[i] != pattern_[k]) k = border_[k];
            if (pattern_[i] == pattern_[k]) ++k;
            border_[i + 1] = k;
        }
        // Bytes that force the slow path: line ends, the zero byte, whatever upper-cases to
        // the pattern's first byte, and anything that leads a double-byte character.
        stop_[0] = stop_['\r'] = stop_['\n'] = true;
        for (int b = 0; b < 256; ++b) {
            if (m > 0 && page.upper[b] == static_cast<std::uint8_t>(pattern_[0])) stop_[b] = true;
            if (doubleByte_ && m > 0 && (page.leadByte[b] || page.leadByte[page.upper[b]]))
                stop_[b] = true;
        }
    }

    // Returns false at the template's first zero byte: nothing after it counts.
    bool feed(const unsigned char* p, std::size_t size) {
        const unsigned char* const end = p + size;
        while (p < end && !failed_) {
            if (skipLf_) {
                skipLf_ = false;
                if (*p == '\n') {
                    ++p;
                    continue;
                }
            }
            if (state_ == 0 && !held_) {
                const unsigned char* q = p;
                while (q < end && !stop_[*q]) ++q;
                if (q != p) {
                    // None of these leads a character, so the next byte starts one.
                    emit(p, static_cast<std::size_t>(q - p));
                    lineOpen_ = true;
                    lead_ = false;
                    p = q;
                    if (p == end) break;
                }
            }
            const unsigned char b = *p++;
            if (b == 0) return false;
            if (b == '\r' || b == '\n') {
                endLine();
                skipLf_ = b == '\r';
                continue;
            }
            lineOpen_ = true;
            take(b);
        }
        return true;
    }

    void finish() {
        if (lineOpen_) endLine();
        flush();
    }

    bool failed() const { return failed_; }

private:
    void take(unsigned char b) {
        if (held_) {
            held_ = false;
            std::uint16_t pair = page_.upperPair[(heldByte_ << 8) | b];
            step(heldByte_, static_cast<unsigned char>(pair >> 8));
            step(b, static_cast<unsigned char>(pair & 0xFF));
        } else if (doubleByte_ && page_.leadByte[b]) {
            held_ = true;
            heldByte_ = b;
        } else {
            step(b, page_.upper[b]);
        }
    }

    void step(unsigned char original, unsigned char upper) {
        // Characters are told apart on the upper-cased line, and counted afresh after each
        // occurrence, as the search then starts over on what remains.
        const bool trail = lead_;
        lead_ = doubleByte_ && !trail && page_.leadByte[upper];

        const std::size_t m = pattern_.size();
        if (m == 0) return emit(&original, 1);
        while (state_ > 0 && static_cast<unsigned char>(pattern_[state_]) != upper) fallBack();
        if (static_cast<unsigned char>(pattern_[state_]) != upper) return emit(&original, 1);

        std::size_t slot = head_ + state_;
        if (slot >= m) slot -= m;
        pendingBytes_[slot] = original;
        pendingTrail_[slot] = trail;
        if (++state_ < m) return;
        if (pendingTrail_[head_]) return fallBack();  // it would begin inside a character
        emit(replacement_.data(), replacement_.size());
        head_ = 0;
        state_ = 0;
        lead_ = false;
    }

    // Moves to the next shorter border, letting go of the bytes that no longer can start
    // an occurrence.
    void fallBack() {
        const std::size_t next = border_[state_];
        release(state_ - next);
        state_ = next;
    }

    void release(std::size_t count) {
        const std::size_t m = pattern_.size();
        const std::size_t first = std::min(count, m - head_);
        emit(pendingBytes_.data() + head_, first);
        emit(pendingBytes_.data(), count - first);
        head_ += count;
        if (head_ >= m) head_ -= m;
    }

    void endLine() {
        if (held_) {
            held_ = false;
            step(heldByte_, page_.upper[heldByte_]);
        }
        release(state_);
        head_ = 0;
        state_ = 0;
        lead_ = false;
        lineOpen_ = false;
        emit(reinterpret_cast<const unsigned char*>("\r\n"), 2);
    }

    void emit(const void* data, std::size_t size) {
        if (size == 0) return;
        if (size > kBufferSize - used_) {
            flush();
            if (size >= kBufferSize) {
                if (!failed_) failed_ = !out_.write(static_cast<const char*>(data), size);
                return;
            }
        }
        std::memcpy(buffer_.get() + used_, data, size);
        used_ += size;
    }

    void flush() {
        if (used_ > 0 && !failed_) failed_ = !out_.write(reinterpret_cast<const char*>(buffer_.get()), used_);
        used_ = 0;
    }

    ByteSink& out_;
    const AnsiCodePage& page_;
    const bool doubleByte_;
    const std::string pattern_;      // upper-cased search text
    const std::string replacement_;
    std::vector<std::size_t> border_;  // border_[j]: longest proper border of pattern_[0, j)
    std::array<bool, 256> stop_{};

    std::size_t state_ = 0;            // pattern bytes matched so far
    std::vector<unsigned char> pendingBytes_;  // ring of the state_ original bytes matched
    std::vector<bool> pendingTrail_;
    std::size_t head_ = 0;

    bool held_ = false;                // a lead byte waiting for its trail to be upper-cased
    unsigned char heldByte_ = 0;
    bool lead_ = false;                // the previous byte led a character (counted afresh)
    bool lineOpen_ = false;
    bool skipLf_ = false;

    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace

std::string searchText(const std::string& rootdir, const std::string& windowsDrive) {
    // Doubling first, so a share name put in for xx keeps its own backslashes single.
    return replaceAll(replaceAll(rootdir, "\\", "\\\\"), "xx", windowsDrive);
}

std::string replacementText(const std::string& launcherFolder) {
    return replaceAll(launcherFolder + "\\Files\\Delphi7", "\\", "\\\\");
}

StreamOutcome relocateStream(ByteSource& in, ByteSink& out, std::string_view search,
                             std::string_view replacement, const AnsiCodePage& page) {
    LineRelocator relocator(out, search, replacement, page);
    std::unique_ptr<char[]> chunk(new char[kBufferSize]);
    for (;;) {
        const std::size_t got = in.read(chunk.get(), kBufferSize);
        if (got == 0) {
            if (in.failed()) return StreamOutcome::ReadFailed;
            break;
        }
        const bool more = relocator.feed(reinterpret_cast<const unsigned char*>(chunk.get()), got);
        if (relocator.failed()) return StreamOutcome::WriteFailed;
        if (!more) break;
    }
    relocator.finish();
    return relocator.failed() ? StreamOutcome::WriteFailed : StreamOutcome::Done;
}

RelocateResult RelocateTemplate(Host& host, const std::string& rootdir,
                                const std::string& windowsDrive,
                                const std::string& launcherFolder,
                                const std::string& templatePath,
                                const std::string& relocatedPath) {
    std::string reason;
    std::unique_ptr<ByteSource> in = host.openForReading(templatePath, reason);
    if (!in) return {false, templatePath, reason};
    std::unique_ptr<ByteSink> out = host.createForWriting(relocatedPath, reason);
    if (!out) return {false, relocatedPath, reason};

    switch (relocateStream(*in, *out, searchText(rootdir, windowsDrive),
                           replacementText(launcherFolder), host.codePage())) {
    case StreamOutcome::ReadFailed: {
        // A half-written copy must not be imported as if it were the whole template.
        RelocateResult result{false, templatePath, in->failureReason()};
        out->close();
        out.reset();
        host.deleteFile(relocatedPath);
        return result;
    }
    case StreamOutcome::WriteFailed: {
        RelocateResult result{false, relocatedPath, out->failureReason()};
        out->close();
        out.reset();
        host.deleteFile(relocatedPath);
        return result;
    }
    case StreamOutcome::Done:
        break;
    }
    if (!out->close()) {
        RelocateResult result{false, relocatedPath, out->failureReason()};
        out.reset();
        host.deleteFile(relocatedPath);
        return result;
    }
    return {};
}

}  // namespace vantrel
