/*
 * Checks the relocation of text templates from the building of the search and replacement texts,
 * through the streaming replacement, to whole runs on a fake machine. Inputs reach relocateStream
 * through ChunkedSource, which decides the size of each read, and its output goes to LimitedSink,
 * which decides how much fits. Tables give some results by hand; the random, offset, near-miss and
 * long-line tests compare with referenceRelocate, a slow line-by-line model that the double-byte
 * table checks as well. FileHost puts the same source and sink behind the fake machine, so that
 * faults and interference strike in the middle of a run.
 */
#include "staging/relocation/relocate_template.h"
#include "staging/relocation/template_stream.h"

#include <gtest/gtest.h>

#include "fake_host.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::string_literals;

// A double-byte code page shaped like Shift-JIS: lead bytes 0x81-0x9F and 0xE0-0xFC,
// ASCII upper-casing, and one full-width pair that upper-cases (0x82 0x81 -> 0x82 0x60).
AnsiCodePage shiftJisLike() {
    AnsiCodePage page;
    for (int b = 0; b < 256; ++b) {
        page.upper[b] = static_cast<std::uint8_t>(b >= 'a' && b <= 'z' ? b - 0x20 : b);
        page.leadByte[b] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    }
    // The table is indexed by lead * 256 + trail and starts out mapping every pair to itself, so a
    // pair without an entry of its own keeps its bytes.
    page.upperPair.resize(0x10000);
    for (int pair = 0; pair < 0x10000; ++pair) page.upperPair[pair] = static_cast<std::uint16_t>(pair);
    page.upperPair[0x8281] = 0x8260;
    return page;
}

// Hands out the text `chunk` bytes at a time, optionally failing after `failAfter` bytes.
class ChunkedSource : public ByteSource {
public:
    // By default the source hands out up to 1 MiB per read and never fails, because npos lies
    // beyond the end of any text.
    explicit ChunkedSource(std::string text, std::size_t chunk = 1 << 20,
                          std::size_t failAfter = std::string::npos, std::function<void()> beforeRead = {})
        : text_(std::move(text)), chunk_(chunk), failAfter_(failAfter), beforeRead_(std::move(beforeRead)) {}
    std::size_t read(char* buffer, std::size_t size) override {
        // Runs before every read, the one that finds the end included, so a test can act between
        // two reads.
        if (beforeRead_) beforeRead_();
        // The position never passes the end of the text or the failing point, since n is bounded
        // by both, so neither subtraction wraps below zero.
        std::size_t n = std::min({size, chunk_, text_.size() - at_, failAfter_ - at_});
        // The bytes before the fault are delivered first; the read after them returns 0 and sets
        // the flag. With failAfter 5000 and chunks of 1000, five reads succeed and the sixth
        // fails. At the plain end of the text a read also returns 0, and only failed() tells the
        // two apart.
        if (n == 0 && at_ == failAfter_) failed_ = true;
        std::copy_n(text_.data() + at_, n, buffer);
        at_ += n;
        return n;
    }
    bool failed() const override { return failed_; }
    std::string failureReason() const override { return failed_ ? "read fault" : ""; }

private:
    std::string text_;
    std::size_t chunk_, failAfter_, at_ = 0;
    std::function<void()> beforeRead_;
    bool failed_ = false;
};

// Appends to a string owned by the caller, which must outlive the sink. What the string already
// holds counts against the room.
class LimitedSink : public ByteSink {
public:
    explicit LimitedSink(std::string& text, std::size_t room = std::string::npos)
        : text_(text), room_(room) {}
    bool write(const char* data, std::size_t size) override {
        // A write that does not fit is refused whole, so no part of it reaches the text.
        if (text_.size() + size > room_) return false;
        text_.append(data, size);
        return true;
    }
    bool flushToMedium() override { return true; }
    bool close() override { return true; }
    std::string failureReason() const override { return "disk full"; }

private:
    std::string& text_;
    std::size_t room_;
};

// The chunk size affects only how the input arrives. A wrong outcome is recorded as a failure, yet
// the output is still returned for the caller to compare.
std::string relocate(const std::string& input, const std::string& search,
                     const std::string& replacement, const AnsiCodePage& page,
                     std::size_t chunk = 1 << 20) {
    ChunkedSource in(input, chunk);
    std::string output;
    LimitedSink out(output);
    EXPECT_EQ(relocateStream(in, out, search, replacement, page), StreamOutcome::Done);
    return output;
}

// The obvious whole-line version, as the class library does it: split the text into
// lines, upper-case each whole line and the pattern, then repeatedly find the leftmost
// occurrence in what remains that does not begin on a second byte of a character.
std::string upperOf(const std::string& text, const AnsiCodePage& page) {
    std::string up;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<std::uint8_t>(text[i]);
        // A lead byte at the very end has no partner and is treated as a single byte. Both
        // branches keep the length, so an offset in the upper-cased text is also an offset in the
        // original.
        if (page.isDoubleByte() && page.leadByte[b] && i + 1 < text.size()) {
            // Advancing i here consumes the second byte as well. Bytes 0x82 0x81 look up entry
            // 0x8281, get 0x8260 and go out as 0x82 0x60.
            auto pair = page.upperPair[b * 256 + static_cast<std::uint8_t>(text[++i])];
            up += static_cast<char>(pair / 256);
            up += static_cast<char>(pair % 256);
        } else {
            up += static_cast<char>(page.upper[b]);
        }
    }
    return up;
}

std::string referenceRelocate(std::string text, const std::string& search,
                              const std::string& replacement, const AnsiCodePage& page) {
    // Without a zero byte find returns npos, and substr then keeps the whole text.
    text = text.substr(0, text.find('\0'));
    const std::string pattern = upperOf(search, page);
    std::string result;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t lineEnd = text.find_first_of("\r\n", p);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string line = text.substr(p, lineEnd - p);
        p = lineEnd;
        // CR LF is taken as one line end by the two tests in this order. For LF CR only the second
        // test applies, and the CR left over ends an empty line of its own.
        if (p < text.size() && text[p] == '\r') ++p;
        if (p < text.size() && text[p] == '\n') ++p;

        // The whole line is upper-cased once; what remains after an occurrence is searched
        // as a text of its own, its characters counted from its start.
        const std::string upper = upperOf(line, page);
        std::size_t start = 0;
        // An empty pattern would compare equal at once without moving start on, and the loop would
        // never end.
        while (!pattern.empty()) {
            std::size_t found = std::string::npos;
            bool trail = false;
            // The bound is written as a sum because subtracting a longer pattern from a shorter
            // line would wrap around.
            for (std::size_t i = start; i + pattern.size() <= upper.size(); ++i) {
                if (!trail && upper.compare(i, pattern.size(), pattern) == 0) {
                    found = i;
                    break;
                }
                // A byte is a second byte only if the one before it is a lead and not itself a
                // second byte. In 0x95 0x81 0x41 the 0x81 is a second byte, so the 0x41 after it
                // stands alone.
                trail = page.isDoubleByte() && !trail &&
                        page.leadByte[static_cast<std::uint8_t>(upper[i])];
            }
            if (found == std::string::npos) break;
            // Copied from the original line and not from its upper-cased form, so text outside an
            // occurrence keeps its case.
            result.append(line, start, found - start);
            result += replacement;
            start = found + pattern.size();
        }
        result.append(line, start);
        // Added after the last line too, whether or not the input ended it.
        result += "\r\n";
    }
    return result;
}

TEST(SearchText, DoublesBackslashesThenPutsInTheDrive) {
    struct Case { const char* rootdir; const char* drive; const char* expected; };
    // Only the backslashes of the root folder are doubled; those of the drive go in as they stand,
    // so \\server\share keeps its single one. Only a lower-case xx is replaced, from the left:
    // "xxx" leaves one x over.
    const Case kCases[] = {
        {R"(xx\Tools\IDE7)", "C:", R"(C:\\Tools\\IDE7)"},
        {"xx", "C:", "C:"},
        {"xxx", "C:", "C:x"},
        {"xxxx", "D:", "D:D:"},
        {R"(XX\Xx\xX)", "C:", R"(XX\\Xx\\xX)"},
        {R"(xx\Tools)", R"(\\server\share)", R"(\\server\share\\Tools)"},
        {R"(xx\)", "", R"(\\)"},
        {R"(C:\Program Files\Borland\Delphi7)", "E:", R"(C:\\Program Files\\Borland\\Delphi7)"},
        {"", "C:", ""},
        {R"(\\xx)", "xx", R"(\\\\xx)"},  // what is put in is not searched again
    };
    for (const auto& c : kCases)
        EXPECT_EQ(searchText(c.rootdir, c.drive, windows1252()), c.expected) << c.rootdir << " / " << c.drive;
    // The second byte of a double-byte character that happens to be 0x5C is no backslash.
    EXPECT_EQ(searchText("xx\\\x95\\Kit", "C:", shiftJisLike()), "C:\\\\\x95\\Kit");
}

TEST(ReplacementText, AppendsTheIdeTreeAndDoublesEveryBackslash) {
    struct Case { const char* folder; const char* expected; };
    const Case kCases[] = {
        {R"(E:\Kit)", R"(E:\\Kit\\Files\\Delphi7)"},
        {R"(E:\)", R"(E:\\\\Files\\Delphi7)"},
        {R"(\\server\share\Kit)", R"(\\\\server\\share\\Kit\\Files\\Delphi7)"},
        {R"(C:\Program Files\Vantrel)", R"(C:\\Program Files\\Vantrel\\Files\\Delphi7)"},
    };
    for (const auto& c : kCases) EXPECT_EQ(replacementText(c.folder, windows1252()), c.expected) << c.folder;
    // Four bytes of the folder are 0x5C, but two of them are second bytes of a character, so only
    // the other two are doubled.
    EXPECT_EQ(replacementText("E:\\\x95\\Kit\\\x95\\", shiftJisLike()),
              "E:\\\\\x95\\Kit\\\\\x95\\\\\\Files\\\\Delphi7");  // the trail, then a doubled separator
}

TEST(RelocateStream, LinesEndInCrLfWhateverTheyEndedIn) {
    struct Case { const char* name; std::string input; std::string expected; };
    // The inputs with a zero byte are std::string literals, since a plain character pointer would
    // end at that byte and hide what follows.
    const Case kCases[] = {
        {"crlf", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"lone lf", "a\nb\n", "a\r\nb\r\n"},
        {"lone cr", "a\rb\r", "a\r\nb\r\n"},
        {"lf cr is two line ends", "a\n\rb", "a\r\n\r\nb\r\n"},
        {"cr cr lf", "a\r\r\nb", "a\r\n\r\nb\r\n"},
        {"no final line end", "a\r\nb", "a\r\nb\r\n"},
        {"empty lines", "\n\n", "\r\n\r\n"},
        {"empty file", "", ""},
        {"cut at the zero byte", "a\r\nb\0c\r\nd"s, "a\r\nb\r\n"},
        {"zero right after a line end", "a\r\n\0b"s, "a\r\n"},
        {"first byte zero", "\0a\r\n"s, ""},
        {"sixteen-bit export", "\xFF\xFE" "R\0E\0"s, "\xFF\xFE" "R\r\n"},
    };
    const AnsiCodePage page = windows1252();
    for (const auto& c : kCases) {
        EXPECT_EQ(relocate(c.input, "zz", "!", page), c.expected) << c.name;
        // Byte by byte, the CR and the LF of one line end arrive in separate reads, so a CR has to
        // be remembered across reads.
        EXPECT_EQ(relocate(c.input, "zz", "!", page, 1), c.expected) << c.name << ", byte by byte";
    }
}

TEST(RelocateStream, ReplacesWithoutRegardToCaseAndKeepsTheRestByteForByte) {
    struct Case { const char* name; std::string search, input, expected; };
    // In the hex case the digits encode C:\\Tools, yet the text as written does not contain it, so
    // the value stays as it is.
    const Case kCases[] = {
        {"worked example", R"(C:\\Tools\\IDE7)",
         R"("RootDir"="c:\\tools\\ide7\\Bin")", R"("RootDir"="E:\\Kit\\Files\\Delphi7\\Bin")"},
        {"outside keeps its case", R"(C:\\Tools\\IDE7)",
         R"(Pre c:\\TOOLS\\Ide7 mIxEd C:\\Tools\\IDE8)",
         R"(Pre E:\\Kit\\Files\\Delphi7 mIxEd C:\\Tools\\IDE8)"},
        {"every occurrence", "c:", "c:;C:;c;:", R"(E:\\Kit\\Files\\Delphi7;E:\\Kit\\Files\\Delphi7;c;:)"},
        {"hex bytes untouched", R"(C:\\Tools)", "\"P\"=hex:43,3a,5c,5c,54,6f,6f,6c,73",
         "\"P\"=hex:43,3a,5c,5c,54,6f,6f,6c,73"},
        {"no match across lines", "ab", "a\r\nb", "a\r\nb"},
        {"empty pattern matches nothing", "", "abc", "abc"},
    };
    const AnsiCodePage page = windows1252();
    const std::string replacement = R"(E:\\Kit\\Files\\Delphi7)";
    for (const auto& c : kCases)
        EXPECT_EQ(relocate(c.input, c.search, replacement, page), c.expected + "\r\n") << c.name;
}

TEST(RelocateStream, OccurrencesAreLeftmostAndDoNotOverlap) {
    struct Case { const char* search; const char* replacement; const char* input; const char* expected; };
    // For "abab" in "abaabab" the first three letters match and the fourth does not. They go out
    // unchanged and the match starts at offset 3, which gives "abaX".
    const Case kCases[] = {
        {"aa", "X", "aaa", "Xa"},
        {"aa", "X", "aaaa", "XX"},
        {"aba", "X", "ababa", "Xba"},
        {"a", "aa", "aa", "aaaa"},          // what is put in is not searched again
        {"ab", "a", "aabb", "aab"},
        {"abab", "X", "abaabab", "abaX"},   // a failed partial match gives its bytes back
        {"aab", "X", "aaab", "aX"},
    };
    const AnsiCodePage page = windows1252();
    for (const auto& c : kCases)
        EXPECT_EQ(relocate(c.input, c.search, c.replacement, page), c.expected + "\r\n"s)
            << c.search << " in " << c.input;
}

TEST(RelocateStream, FoldsWindows1252LettersAsTheSystemDoes) {
    struct Case { const char* name; std::string search, input, expected; };
    // The code distances differ: 0xE9 and 0xC9 are 0x20 apart, 0x9A and 0x8A 0x10, 0xFF and 0x9F
    // 0x60. The signs 0xD7 and 0xF7 are 0x20 apart too but are no letters, so a rule of
    // subtracting 0x20 would be wrong for them.
    const Case kCases[] = {
        {"e acute", "caf\xC9", "Caf\xE9!", "#!"},
        {"a grave and thorn, the ends of the range", "\xE0\xFE", "\xC0\xDE\xE0\xFE", "##"},
        {"s caron", "\x8A", "\x9A\x8A", "##"},
        {"oe", "\x9C", "\x8C", "#"},
        {"z caron", "\x9E", "\x8E", "#"},
        {"y diaeresis", "\xFF", "\x9F\xFF", "##"},
        {"sharp s is not folded", "\xDF", "SS\xDF", "SS#"},
        {"micro sign is not folded", "\xB5", "\xCC\xB5", "\xCC#"},
        {"divide sign stays apart from multiply", "\xF7", "\xD7\xF7", "\xD7#"},
        {"outside keeps accents", "x", "\xE9x\xC9", "\xE9#\xC9"},
    };
    const AnsiCodePage page = windows1252();
    for (const auto& c : kCases) EXPECT_EQ(relocate(c.input, c.search, "#", page), c.expected + "\r\n") << c.name;
}

TEST(RelocateStream, OnADoubleByteCodePageMatchesBeginOnWholeCharacters) {
    struct Case { const char* name; std::string search, input, expected; };
    // In the first "counted afresh" case the occurrence takes A and the lead 0x81. The next A was
    // the second byte of that character when counted from the line start, but the count restarts
    // there, so it begins a second match.
    const Case kCases[] = {
        // 0x81 0x5C is one character whose second byte looks like a backslash.
        {"second byte is no start", "\\x", "\x81\\x\\x", "\x81\\x#"},
        {"whole character matches", "\x81\\", "a\x81\\b", "a#b"},
        // 0x95 0x81 is one character; the next 0x81 leads the following one.
        {"trail that looks like a lead", "\x81\x41", "\x95\x81\x41", "\x95\x81\x41"},
        {"lead after trail", "\x81\x41", "\x95\x41\x81\x41", "\x95\x41#"},
        {"full-width pair folds", "\x82\x81", "\x82\x60", "#"},
        {"full-width pair, lower in text", "\x82\x60", "x\x82\x81x", "x#x"},
        {"ascii folds", "ab", "\x88\x9F" "AB", "\x88\x9F#"},
        {"lead byte at the line end stays", "\x81", "a\x81\r\n\x81", "a#\r\n#"},
        // After an occurrence the search starts over, so characters are counted afresh.
        {"counted afresh after a match", "A\x81", "A\x81" "A\x81" "b", "##b"},
        {"counted afresh, then plain bytes", "A\x81", "A\x81\x81" "zA\x81" "b", "#\x81z#b"},
    };
    const AnsiCodePage page = shiftJisLike();
    for (const auto& c : kCases) {
        EXPECT_EQ(relocate(c.input, c.search, "#", page), c.expected + "\r\n") << c.name;
        // The reference is held to the same hand-made results, because the random comparison below
        // relies on it.
        EXPECT_EQ(referenceRelocate(c.input, c.search, "#", page), c.expected + "\r\n") << c.name << ", reference";
        EXPECT_EQ(relocate(c.input, c.search, "#", page, 1), c.expected + "\r\n") << c.name << ", byte by byte";
    }
}

// Random texts over a small alphabet, full of near-matches, line ends and lead bytes,
// relocated in chunks of every size and compared with the whole-line reference.
TEST(RelocateStream, AgreesWithTheWholeLineReferenceInAnyChunking) {
    struct Alphabet { AnsiCodePage page; std::string text, pattern; };
    // The patterns are drawn without line ends, as an occurrence cannot span two lines. The second
    // alphabet holds 0x81, 0x82 and 0x60, so that the one pair that folds turns up in both of its
    // forms.
    const Alphabet kAlphabets[] = {
        {windows1252(), "aAb\\:\xE9\xC9\xDF\t\r\n", "aAb\\\xE9\xDF"},
        {shiftJisLike(), "aAb\\\x81\x82\x60\x41\r\n", "aAb\\\x81\x82\x60"},
    };
    // A fixed seed makes each run draw the same texts, so a mismatch can be reproduced.
    std::mt19937 random(20240611);
    auto pick = [&](const std::string& from, std::size_t length) {
        std::string s;
        while (s.size() < length) s += from[random() % from.size()];
        return s;
    };
    for (const auto& alphabet : kAlphabets) {
        for (int round = 0; round < 400; ++round) {
            // Lengths run from 0 to 4, so the empty pattern is drawn as well.
            const std::string search = pick(alphabet.pattern, random() % 5);
            std::string input = pick(alphabet.text, random() % 60);
            // About one input in ten gets a zero byte, at any position from the first to just past
            // the last.
            if (random() % 10 == 0) input.insert(random() % (input.size() + 1), 1, '\0');
            const std::string replacement = pick("XY\\", random() % 4);
            const std::string expected = referenceRelocate(input, search, replacement, alphabet.page);
            // The small chunks split double-byte characters, CR LF pairs and partial matches
            // between reads; the last one is larger than any input here and delivers it in one
            // read.
            for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{1} << 20})
                ASSERT_EQ(relocate(input, search, replacement, alphabet.page, chunk), expected)
                    << "search '" << search << "' input '" << input << "' chunk " << chunk;
        }
    }
}

// Plain stretches are passed over many bytes at a time; line ends and occurrences must be
// seen at every offset within those blocks, also when what follows a CR LF needs a look.
TEST(RelocateStream, LineEndsAndOccurrencesAtEveryOffset) {
    // What follows the line end decides what must happen right after it: a cut, another line end,
    // an occurrence at once, or plain text.
    const std::string kAfter[] = {"\0junk after the zero byte"s, "\rlone CR, then text", "\nlone LF, then text",
                                  "c:\\x at the line start", "\r\nanother pair", "\tab", ""};
    const AnsiCodePage page = windows1252();
    for (std::size_t offset = 0; offset < 40; ++offset) {
        for (const std::string& after : kAfter) {
            // The "c:\" near the end is always followed by at least one r, so it begins like the
            // pattern and then fails. The q stretch shifts it against the CR LF before it.
            const std::string input = std::string(offset, 'p') + "\r\n" + after + std::string(offset % 7, 'q') +
                                      "c:\\" + std::string(40 - offset, 'r') + "\r\n";
            const std::string expected = referenceRelocate(input, "C:\\X", "#", page);
            // Chunks of 23 bytes also put a read edge at changing places within these inputs.
            for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{23}})
                ASSERT_EQ(relocate(input, "C:\\X", "#", page, chunk), expected)
                    << "offset " << offset << ", then " << after << ", chunk " << chunk;
        }
    }
}

// A realistic search text, broken off at every position, with a fresh candidate right at
// the break: each partial match must give back exactly its own bytes.
TEST(RelocateStream, NearMissesOfALongPattern) {
    const std::string search = R"(C:\\Program Files\\Borland\\Delphi7\\Bin)";
    std::string lower = search;
    // The cast to unsigned char matters because tolower is undefined for negative values, which a
    // plain char may hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const AnsiCodePage page = windows1252();
    // k stops one short of the whole pattern, so the piece before the breaker is never an
    // occurrence by itself.
    for (std::size_t k = 1; k < search.size(); ++k) {
        for (const char* breaker : {"C", "x", "\xE9", "\r\n"}) {
            // The breaker "C" starts a candidate of its own, which fails at the next letter, where
            // the whole occurrence begins. The k letters at the end are cut off by the CR LF and
            // have to be given back before it is written.
            const std::string input = std::string(k % 5, 'x') + lower.substr(0, k) + breaker + lower +
                                      search.substr(0, k) + "\r\n";
            const std::string expected = referenceRelocate(input, search, "#", page);
            for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{37}})
                ASSERT_EQ(relocate(input, search, "#", page, chunk), expected)
                    << "broken after " << k << " by " << breaker << ", chunk " << chunk;
        }
    }
}

TEST(RelocateStream, LongLinesAndLargeReplacementsCrossTheBuffers) {
    // A line far longer than any buffer, with occurrences straddling the chunk edges.
    std::string line;
    // Each piece is eight bytes, and five of the 40000 (i = 0, 9973, 19946, 29919, 39892) carry
    // the final s that completes an occurrence. A line is thus 320005 bytes long and full of
    // near-misses.
    for (int i = 0; i < 40000; ++i) line += i % 9973 == 0 ? "c:\\\\tools" : "c:\\\\tool";
    const std::string input = line + "\n" + line;
    const std::string replacement(70000, 'R');
    const AnsiCodePage page = windows1252();
    const std::string expected = referenceRelocate(input, "C:\\\\TOOLS", replacement, page);
    EXPECT_EQ(relocate(input, "C:\\\\TOOLS", replacement, page), expected);
    // 4093 is no multiple of the eight-byte piece, so the read edges fall at changing places
    // within the candidates.
    EXPECT_EQ(relocate(input, "C:\\\\TOOLS", replacement, page, 4093), expected);
}

TEST(RelocateStream, ReportsWhichSideFailed) {
    const AnsiCodePage page = windows1252();
    std::string output;
    // The source breaks off at 200000 of 300000 bytes. Taking its read of 0 bytes for the end
    // would report a shortened text as Done.
    ChunkedSource failingIn(std::string(300000, 'a'), 1 << 20, 200000);
    LimitedSink out(output);
    EXPECT_EQ(relocateStream(failingIn, out, "b", "c", page), StreamOutcome::ReadFailed);

    std::string small;
    ChunkedSource in(std::string(300000, 'a'));
    LimitedSink fullSink(small, 100000);
    EXPECT_EQ(relocateStream(in, fullSink, "b", "c", page), StreamOutcome::WriteFailed);

    std::string tail;
    // The whole input is read without trouble and "abc" fits, so the failure shows up only in the
    // last five bytes of output, after the reading is over.
    ChunkedSource shortIn("abc");
    LimitedSink tailSink(tail, 4);  // the final CR LF does not fit
    EXPECT_EQ(relocateStream(shortIn, tailSink, "b", "c", page), StreamOutcome::WriteFailed);
}

// The fake machine, with a template that breaks off while being read, another program at
// work between two of its reads and a disk that fills up, on demand.
class FileHost : public testing::FakeHost {
public:
    // The three settings are off by default, npos and the empty function standing for "no
    // interference".
    std::size_t readFailsAfter = std::string::npos;
    std::function<void()> betweenReads;
    std::size_t writeRoom = std::string::npos;

    std::unique_ptr<ByteSource> openForReading(const std::string& path, std::string& reason) override {
        // The fake host is asked first, so a missing file and its reason are reported as usual
        // before the source is exchanged.
        auto source = FakeHost::openForReading(path, reason);
        if (!source || (readFailsAfter == std::string::npos && !betweenReads)) return source;
        // The source works on its own copy of the bytes, in reads of at most 1000, which makes
        // many moments between reads even for a moderate file.
        return std::make_unique<ChunkedSource>(files[path].bytes, 1000, readFailsAfter, betweenReads);
    }
    std::unique_ptr<ByteSink> heldWriter(const std::string& path) override {
        if (writeRoom == std::string::npos) return FakeHost::heldWriter(path);
        // The sink writes straight into the bytes of the fake file, so what got through before the
        // room ran out is really there.
        return std::make_unique<LimitedSink>(files[path].bytes, writeRoom);
    }
};

const std::string kTemplate = R"(E:\Kit\registry.REG)";
const std::string kRelocated = R"(T:\temp\registry.REG)";

TEST(RelocateTemplateFile, WritesTheWorkedExample) {
    FileHost host;
    host.setFile(kTemplate,
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\n"
        "\"RootDir\"=\"c:\\\\tools\\\\ide7\\\\Bin\"\n\"Other\"=\"D:\\\\tools\\\\ide7\"");
    // The older copy is there so that a rewrite which failed to drop its tail would show in the
    // exact comparison below.
    host.setFile(kRelocated, "an older copy, longer than the new one will be ......................");
    // The search text becomes C:\\Tools\\IDE7, which matches the lower-case path after RootDir.
    // The value of Other has the same folders on D: and must stay.
    const HeldRelocation result =
        RelocateTemplate(host, R"(xx\Tools\IDE7)", "C:", R"(E:\Kit)", kTemplate, kRelocated);
    EXPECT_TRUE(result.hold);
    EXPECT_EQ(host.held.count(kRelocated), 1u);
    // Kept for reading alone: a registry editor that shares only reading can open it.
    EXPECT_EQ(host.heldForWriting.count(kRelocated), 0u);
    EXPECT_EQ(host.files[kRelocated].bytes,
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
              "\"RootDir\"=\"E:\\\\Kit\\\\Files\\\\Delphi7\\\\Bin\"\r\n\"Other\"=\"D:\\\\tools\\\\ide7\"\r\n");
}

TEST(RelocateTemplateFile, DriveRootAndShareNames) {
    struct Case { const char* rootdir; const char* drive; const char* folder; const char* line; const char* expected; };
    // In the last case the upper-case XX is no placeholder, so the drive is not used and the
    // search text is XX\\D7. It finds xx\\d7 because the match ignores case, and passes over
    // C:\\D7.
    const Case kCases[] = {
        {"xx", "C:", R"(E:\)", R"("A"="c:\\x")", R"("A"="E:\\\\Files\\Delphi7\\x")"},
        {R"(xx\D7)", R"(\\srv\share)", R"(E:\Kit)", R"("A"="\\SRV\share\\d7")",
         R"("A"="E:\\Kit\\Files\\Delphi7")"},
        {R"(XX\D7)", "C:", R"(E:\Kit)", R"("A"="C:\\D7","B"="xx\\d7")", R"("A"="C:\\D7","B"="E:\\Kit\\Files\\Delphi7")"},
    };
    for (const auto& c : kCases) {
        FileHost host;
        host.setFile(kTemplate, "REGEDIT4\r\n"s + c.line);
        EXPECT_TRUE(RelocateTemplate(host, c.rootdir, c.drive, c.folder, kTemplate, kRelocated).hold);
        EXPECT_EQ(host.files[kRelocated].bytes, "REGEDIT4\r\n"s + c.expected + "\r\n") << c.rootdir;
    }
}

TEST(RelocateTemplateFile, NamesTheFileThatFailedAndWhy) {
    struct Case {
        const char* name;
        bool templateMissing, relocatedUnwritable, relocatedUnreadable;
        std::size_t readFailsAfter, writeRoom;
        std::string failedFile, reason;
    };
    const std::size_t none = std::string::npos;
    // A fault while reading is charged to the template; a fault in creating, writing or keeping
    // the copy is charged to the relocated file.
    const Case kCases[] = {
        {"template missing", true, false, false, none, none, kTemplate, "The system cannot find the file specified."},
        {"relocated read-only", false, true, false, none, none, kRelocated, "Access is denied."},
        {"read fails midway", false, false, false, 5000, none, kTemplate, "read fault"},
        {"disk full", false, false, false, none, 3000, kRelocated, "disk full"},
        {"written, but cannot be kept for reading", false, false, true, none, none, kRelocated, "Access is denied."},
    };
    for (const auto& c : kCases) {
        FileHost host;
        if (!c.templateMissing) host.setFile(kTemplate, "REGEDIT4\r\n" + std::string(200000, 'a'));
        // The third argument makes the older copy read-only, which is what causes the "Access is
        // denied." of the second case.
        host.setFile(kRelocated, "older copy", c.relocatedUnwritable);
        if (c.relocatedUnreadable) host.unreadableFiles.insert(kRelocated);
        host.readFailsAfter = c.readFailsAfter;
        host.writeRoom = c.writeRoom;
        const HeldRelocation result = RelocateTemplate(host, "xx", "C:", R"(E:\Kit)", kTemplate, kRelocated);
        EXPECT_FALSE(result.hold) << c.name;
        EXPECT_EQ(result.failedFile, c.failedFile) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
        // On each failure both records of held files must be empty, whatever stage was reached.
        EXPECT_TRUE(host.held.empty()) << c.name;
        EXPECT_TRUE(host.heldForWriting.empty()) << c.name;
        // Neither a half-written copy nor an older one is left to be imported; a read-only
        // one cannot be written or deleted, and stays as it was.
        if (c.relocatedUnwritable)
            EXPECT_EQ(host.files[kRelocated].bytes, "older copy") << c.name;
        else
            EXPECT_FALSE(host.has(kRelocated)) << c.name;
    }
}

const std::string kSource = R"(E:\Kit\settings.txt)";
const std::string kTarget = R"(C:\Temp\settings.txt)";

// Held from the moment it exists: while it is being written and after, no other program
// can replace or delete it, and it is not let go in between.
TEST(RelocateAndHold, HoldsTheFileFromItsCreation) {
    FileHost host;
    // Source reads are limited to 1000 bytes, so about 300 of them are needed, which leaves many
    // chances to interfere while the target is being written.
    const std::string rest(300000, 'a');
    host.setFile(kSource, "Path=C:\\Old\\Bin\r\n" + rest);
    host.setFile(kTarget, "an older file");
    int tries = 0;
    host.betweenReads = [&] {
        // The test is for a beginning of "Path=E:", which the target shows once the first
        // relocated output has arrived; until then there is nothing to try.
        if (host.files[kTarget].bytes.rfind("Path=E:", 0) != 0) return;  // not being written yet
        ++tries;
        std::string reason;
        // Stands for another program trying to replace the file; both this and the deletion below
        // must be refused at each try.
        EXPECT_EQ(host.createForWriting(kTarget, reason), nullptr);
        EXPECT_FALSE(host.deleteFile(kTarget));
    };
    const HeldRelocation result = relocateAndHold(host, kSource, kTarget, "C:\\OLD", "E:\\New");
    ASSERT_TRUE(result.hold);
    EXPECT_EQ(result.reason, "");
    // Without this count the test would also pass if the hook had returned early each time and
    // checked nothing.
    EXPECT_GT(tries, 100);
    EXPECT_EQ(host.files[kTarget].bytes, "Path=E:\\New\\Bin\r\n" + rest + "\r\n");
    EXPECT_EQ(host.held.count(kTarget), 1u);
    EXPECT_EQ(host.heldForWriting.count(kTarget), 0u);
    // One hold and no release mean that the change from writing to reading alone happened without
    // a gap in which the file was free.
    EXPECT_EQ(host.eventsStartingWith("hold " + kTarget).size(), 1u);
    EXPECT_TRUE(host.eventsStartingWith("release " + kTarget).empty());
}

}  // namespace
}  // namespace vantrel
