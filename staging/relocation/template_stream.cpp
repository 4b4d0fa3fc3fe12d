#include "staging/relocation/template_stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// SSE2 is there wherever the launcher runs: on every x86-64 processor, and the i686 build
// asks for it.
#include <emmintrin.h>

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

// The replacement as it would be done on each whole line, done as the bytes stream past:
// a KMP automaton over upper-cased bytes, holding back only the original bytes that may
// still turn out to be the start of an occurrence. Stretches that cannot hold the start of
// an occurrence, and on a single-byte page whole occurrences, bypass the automaton.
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
        // On a single-byte page where no line end can compare equal to a pattern byte and
        // each pattern byte has one or two spellings (a letter's two cases), the plain
        // stretches are skipped and candidates compared sixteen bytes at a time.
        bool lineEndInPattern = false;
        for (unsigned char b : {'\0', '\r', '\n'})
            if (pattern_.find(static_cast<char>(page.upper[b])) != std::string::npos) lineEndInPattern = true;
        spelled_ = !doubleByte_ && !lineEndInPattern && m >= 1;
        spellingA_.resize(m);
        spellingB_.resize(m);
        for (std::size_t k = 0; k < m && spelled_; ++k) spelled_ = spellings(k);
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
                p = copyUnchanged(p, end);
                if (p == end) break;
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
    // With nothing pending: passes on, as one span, the bytes that need no change (plain
    // text, CR LF, and on a single-byte page whole occurrences and candidates that fail
    // without leaving a border), up to the first byte that needs the automaton.
    const unsigned char* copyUnchanged(const unsigned char* p, const unsigned char* end) {
        if (spelled_) {
            const BlockScan scan(spellingA_, spellingB_);
            return copyUnchanged(p, end, [&](const unsigned char* q) { return scan.next(q, end, stop_); });
        }
        return copyUnchanged(p, end, [&](const unsigned char* q) {
            while (q < end && !stop_[*q]) ++q;
            return q;
        });
    }

    template <typename NextStop>
    const unsigned char* copyUnchanged(const unsigned char* p, const unsigned char* end, NextStop nextStop) {
        const std::size_t m = pattern_.size();
        const unsigned char* const begin = p;
        const unsigned char* span = p;
        while ((p = nextStop(p)) != end) {
            const unsigned char b = *p;
            if (b == '\r') {
                if (end - p < 2 || p[1] != '\n') break;
                p += 2;
                continue;
            }
            if (b == '\n' || b == 0 || doubleByte_) break;
            if (page_.upper[b] != static_cast<unsigned char>(pattern_[0])) {
                ++p;  // a control byte that the block scan stops at as well
                continue;
            }

            const std::size_t available = static_cast<std::size_t>(end - p);
            const std::size_t k = matchLength(p, std::min(m, available));
            if (k == m) {
                emit(span, static_cast<std::size_t>(p - span));
                emit(replacement_.data(), replacement_.size());
                p += m;
                span = p;
                continue;
            }
            // Without a border the automaton would drop back to its start here, too.
            if (k == available || border_[k] != 0) break;
            p += k;
        }
        emit(span, static_cast<std::size_t>(p - span));
        if (p != begin) {
            // Only a CR LF pair ends a line here, and no byte passed leads a character.
            lineOpen_ = p[-1] != '\n';
            lead_ = false;
        }
        return p;
    }

    static __m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

    // Finds the bytes that may need a look on a single-byte page: a control byte below 14
    // (NUL, CR, LF and a few others), or a spelling of the pattern's first byte followed by
    // one of its second. Sixteen bytes at a time, the last few one by one.
    class BlockScan {
    public:
        // The first two bytes as one 16-bit lane; a one-byte pattern lets any byte follow.
        BlockScan(const std::string& a, const std::string& b)
            : pairFold_(_mm_set1_epi16(static_cast<short>(lane(a[0] ^ b[0], a.size() > 1 ? a[1] ^ b[1] : 0xFF)))),
              pairBoth_(_mm_set1_epi16(static_cast<short>(lane(a[0] | b[0], a.size() > 1 ? a[1] | b[1] : 0xFF)))) {}

        const unsigned char* next(const unsigned char* p, const unsigned char* end,
                                  const std::array<bool, 256>& stop) const {
            const __m128i below14 = _mm_set1_epi8(13), pairFold = pairFold_, pairBoth = pairBoth_;
            unsigned lfOfPair = 0;  // the block starts with the LF of a pair begun before it
            for (; end - p > 16; p += 16) {
                const __m128i bytes = load16(p);
                const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, below14), bytes);
                // x | (A ^ B) == A | B holds for both spellings A and B (and for few other
                // bytes, which then stop the scan for nothing). Lanes from p see the pairs
                // that start at even offsets, lanes from p + 1 those at odd ones, whose mark
                // moves to the lane's upper byte.
                const __m128i even = _mm_cmpeq_epi16(_mm_or_si128(bytes, pairFold), pairBoth);
                const __m128i odd = _mm_slli_epi16(_mm_cmpeq_epi16(_mm_or_si128(load16(p + 1), pairFold), pairBoth), 8);
                unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(even, odd))));
                hit &= ~lfOfPair;
                lfOfPair = 0;
                // CR LF comes out as it is: passed here, without leaving the scan.
                while (hit != 0) {
                    const int i = std::countr_zero(hit);
                    if (p[i] != '\r' || p[i + 1] != '\n') return p + i;
                    hit &= ~(3u << i);
                    lfOfPair = i == 15;
                }
            }
            p += lfOfPair;
            while (p < end && !stop[*p]) ++p;
            return p;
        }

    private:
        static unsigned lane(int first, int second) {
            return static_cast<unsigned char>(first) | static_cast<unsigned>(static_cast<unsigned char>(second)) << 8;
        }

        const __m128i pairFold_, pairBoth_;
    };

    // Fills in the one or two bytes that upper-case to the pattern's byte k; false for
    // more than two.
    bool spellings(std::size_t k) {
        std::size_t count = 0;
        for (int b = 0; b < 256; ++b) {
            if (page_.upper[b] != static_cast<unsigned char>(pattern_[k])) continue;
            if (count == 2) return false;
            (count++ == 0 ? spellingA_ : spellingB_)[k] = static_cast<char>(b);
        }
        if (count == 1) spellingB_[k] = spellingA_[k];
        return count > 0;
    }

    // How many bytes from p on, at most limit, match the pattern.
    std::size_t matchLength(const unsigned char* p, std::size_t limit) const {
        std::size_t k = 0;
        if (spelled_) {
            const auto* a = reinterpret_cast<const unsigned char*>(spellingA_.data());
            const auto* b = reinterpret_cast<const unsigned char*>(spellingB_.data());
            for (; k + 16 <= limit; k += 16) {
                const __m128i bytes = load16(p + k);
                const __m128i same = _mm_or_si128(_mm_cmpeq_epi8(bytes, load16(a + k)), _mm_cmpeq_epi8(bytes, load16(b + k)));
                const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(same)) & 0xFFFFu;
                if (differ != 0) return k + std::countr_zero(differ);
            }
            while (k < limit && (p[k] == a[k] || p[k] == b[k])) ++k;
            return k;
        }
        while (k < limit && p[k] != 0 && p[k] != '\r' && p[k] != '\n' &&
               page_.upper[p[k]] == static_cast<unsigned char>(pattern_[k]))
            ++k;
        return k;
    }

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

    // Writes go out in whole buffers, so the file grows in full pages.
    void emit(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        while (size > 0) {
            const std::size_t part = std::min(size, kBufferSize - used_);
            std::memcpy(buffer_.get() + used_, bytes, part);
            used_ += part;
            bytes += part;
            size -= part;
            if (used_ == kBufferSize) flush();
        }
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
    bool spelled_ = false;
    std::string spellingA_, spellingB_;  // the bytes that upper-case to each pattern byte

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

std::string doubledBackslashes(std::string_view path, const AnsiCodePage& page) {
    std::string doubled;
    doubled.reserve(path.size() + path.size() / 4);
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(path[i]);
        doubled += path[i];
        if (page.leadByte[byte] && i + 1 < path.size())
            doubled += path[++i];
        else if (byte == '\\')
            doubled += '\\';
    }
    return doubled;
}

std::string searchText(const std::string& rootdir, const std::string& windowsDrive, const AnsiCodePage& page) {
    // Doubling first, so a share name put in for xx keeps its own backslashes single.
    return replaceAll(doubledBackslashes(rootdir, page), "xx", windowsDrive);
}

std::string replacementText(const std::string& launcherFolder, const AnsiCodePage& page) {
    return doubledBackslashes(launcherFolder + "\\Files\\Delphi7", page);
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

}  // namespace vantrel
