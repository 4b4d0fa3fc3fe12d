// Templates in the registry editor's Unicode format: each relocates to exactly the bytes of its
// REGEDIT4 twin (as the REGEDIT4 writer writes the same values), in UTF-16 and in 8-bit text;
// what cannot be written in the code page, and files in neither format, fail with their reason.
#include "staging/relocation/template_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "fake_host.h"
#include "staging/registry_files/regedit4_writer.h"
#include "staging/relocation/relocate_template.h"

namespace vantrel {
namespace {

using namespace std::string_literals;
using testing::FakeHost;
using testing::StringSource;

// Type numbers as the Windows registry defines them. The cases below also use 0 and 11 as plain
// numbers, for values that get no constant here.
constexpr std::uint32_t kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4, kMultiSz = 7;

// Compared in full with the reason of the relocation and with the decoder's own, so a change to
// the decoder's wording has to be made here as well.
const char kNeither[] =
    "it is neither an 8-bit REGEDIT4 file nor one in the registry editor's Unicode format "
    "(\"Windows Registry Editor Version 5.00\")";
std::string unwritable(int line) {
    return "its line " + std::to_string(line) + " holds text that this Windows' code page cannot write in 8-bit text";
}
std::string badHex(int line) {
    return "its line " + std::to_string(line) + " holds a value whose hexadecimal data cannot be read";
}

// Low byte first: U+20AC becomes AC 20 and "a" becomes 61 00. No byte-order mark is added, so
// callers that need one put FF FE in front.
std::string utf16(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// A code page for the tests: ASCII, and the characters of `special` with their bytes.
struct CodePage {
    // The tables the writer works with; the double-byte test gives them to the fake host too.
    // `leadByte` also tells `wide` where a character takes two bytes.
    AnsiCodePage page;
    // Keyed by one UTF-16 unit, or by two for a surrogate pair. ASCII is not listed because both
    // conversions handle it before they look here.
    std::map<std::u16string, std::string> special;

    // Stops with false at the first character that `special` does not hold, and `out` then has
    // only what came before it. The double-byte test makes this the fake host's conversion, so a
    // surrogate pair handed over in two halves would be refused there.
    bool toAnsi(std::u16string_view text, std::string& out) const {
        out.clear();
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] < 0x80) {
                out += static_cast<char>(text[i]);
                continue;
            }
            // A high surrogate with a unit after it is looked up as two units. One at the very end
            // of the text is looked up alone, and is refused unless the map lists it.
            const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size();
            const auto it = special.find(std::u16string(text.substr(i, pair ? 2 : 1)));
            if (it == special.end()) return false;
            out += it->second;
            i += pair;
        }
        return true;
    }
    // For text the test knows to be writable: a character outside the page fails the test.
    std::string ansi(std::u16string_view text) const {
        std::string out;
        EXPECT_TRUE(toAnsi(text, out));
        return out;
    }
    // The way back from `toAnsi`, by searching the map for the bytes. Bytes that the page does not
    // know fail the test and are left out of the result.
    std::u16string wide(std::string_view text) const {
        std::u16string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            if (b < 0x80) {
                out += static_cast<char16_t>(b);
                continue;
            }
            // A lead byte takes the next byte with it: 95 5C is looked up as one character, and
            // the step at the end of the loop skips the 5C, which would otherwise be read as a
            // backslash.
            const std::string bytes(text.substr(i, page.leadByte[b] ? 2 : 1));
            const auto it = std::find_if(special.begin(), special.end(), [&](const auto& s) { return s.second == bytes; });
            EXPECT_NE(it, special.end());
            if (it != special.end()) out += it->first;
            i += bytes.size() - 1;
        }
        return out;
    }
};

// Asks the fake host's own conversion about each 16-bit unit from 0x80 on and keeps those it can
// write, so that the expected twin and the host cannot disagree about the code page.
CodePage windows1252Page() {
    CodePage cp{windows1252(), {}};
    // A `char16_t` counter would wrap from 0xFFFF to 0 and never reach the limit, hence the wider
    // type.
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        std::string bytes;
        const std::u16string one(1, static_cast<char16_t>(c));
        if (FakeHost::windows1252FromWide(one, bytes)) cp.special[one] = bytes;
    }
    return cp;
}

// Shaped like Shift-JIS, with a few characters: one whose second byte is a backslash, and
// (to see that no pair is ever parted) a character beyond the 16-bit range.
CodePage doubleBytePage() {
    CodePage cp;
    for (int b = 0; b < 256; ++b) {
        cp.page.upper[b] = static_cast<std::uint8_t>(b >= 'a' && b <= 'z' ? b - 0x20 : b);
        cp.page.leadByte[b] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    }
    // One entry for each two-byte number, and each is its own capital: double-byte characters have
    // no letter case in these tests.
    cp.page.upperPair.resize(0x10000);
    for (int pair = 0; pair < 0x10000; ++pair) cp.page.upperPair[pair] = static_cast<std::uint16_t>(pair);
    cp.special = {{u"\u8868", "\x95\x5c"}, {u"\u3042", "\x82\xa0"}, {u"\U0001F600", "\x81\x40"}};
    return cp;
}

// A registry value as the registry holds it: strings in UTF-16.
struct Value {
    // Empty for a key's default value.
    std::u16string name;
    std::uint32_t type;
    std::u16string text;  // string types, with their zeros
    std::string bytes;    // other types
};
// The name goes to the writer without conversion, so it must already be in the code page's bytes.
// That is why the failing case with a key name outside the page spells out its file by hand.
struct Key {
    std::string name;
    std::vector<Value> values;
};

// Also tells which field of a `Value` holds the data: `text` for these three types, `bytes` for
// the others.
bool stringType(std::uint32_t type) { return type == kSz || type == kExpandSz || type == kMultiSz; }

// Takes everything and reports no failure, so that the writer's whole output can be compared as
// one string.
struct StringSink : ByteSink {
    bool write(const char* data, std::size_t size) override { return text.append(data, size), true; }
    bool flushToMedium() override { return true; }
    bool close() override { return true; }
    std::string failureReason() const override { return {}; }
    std::string text;
};

// The REGEDIT4 twin: what the writer gives for the values, their strings in the code page.
std::string regedit4(const std::vector<Key>& keys, const CodePage& cp) {
    StringSink sink;
    Regedit4Writer writer(sink, cp.page);
    writer.header();
    for (const Key& key : keys) {
        writer.key(key.name);
        for (const Value& v : key.values)
            writer.value({cp.ansi(v.name), v.type, stringType(v.type) ? cp.ansi(v.text) : v.bytes, true});
    }
    writer.end();
    return sink.text;
}

// The registry editor's version 5 text, in 8-bit text: the strings that a quoted REG_SZ
// carries in the code page, the data of the other string values as UTF-16 bytes.
std::string version5In8Bit(const std::vector<Key>& keys, const CodePage& cp) {
    StringSink sink;
    Regedit4Writer writer(sink, cp.page);
    for (const Key& key : keys) {
        writer.key(key.name);
        for (const Value& v : key.values) {
            std::u16string_view text = v.text;
            if (!text.empty() && text.back() == 0) text.remove_suffix(1);
            // The final zero was trimmed for this test only and stays in the data. A line break or
            // an inner zero rules out the quoted form: "one\0two\0" still holds a zero after the
            // trim and goes out as UTF-16 bytes.
            const bool quoted = v.type == kSz && text.find_first_of(u"\r\n"s + u'\0') == std::u16string_view::npos;
            // The writer is not told which form was chosen and sees only the data. The choice has
            // to agree with its own rule for quoting, or a string would land in the file in the
            // wrong encoding.
            const std::string data = !stringType(v.type) ? v.bytes : quoted ? cp.ansi(v.text) : utf16(v.text);
            writer.value({cp.ansi(v.name), v.type, data, true});
        }
    }
    writer.end();
    // Takes the place of the writer's `header()`, which is not called above because it belongs to
    // the REGEDIT4 form.
    return "Windows Registry Editor Version 5.00\r\n\r\n" + sink.text;
}

// The same in UTF-16 with its byte-order mark: the registry editor's own export.
std::string unicode(const std::vector<Key>& keys, const CodePage& cp) {
    // Made from the 8-bit form so that the two differ in encoding alone: hexadecimal digits are
    // ASCII and come through `wide` unchanged.
    return "\xFF\xFE" + utf16(cp.wide(version5In8Bit(keys, cp)));
}

// The decoder's text, read in pieces of `piece` bytes, and its reason when it failed.
std::string decoded(const std::string& file, FakeHost& host, std::size_t piece, std::string* reason = nullptr) {
    StringSource source(file, piece);
    TemplateDecoder decoder(source, host);
    std::string out;
    char buffer[4096];
    // `read` gives 0 at the end and on failure alike, so `failed()` is asked after the loop. The
    // buffer limits each read to 4096 bytes even when `piece` is 65536.
    for (std::size_t n; (n = decoder.read(buffer, std::min(piece, sizeof buffer))) > 0;) out.append(buffer, n);
    if (reason) {
        *reason = decoder.failed() ? decoder.failureReason() : "";
    } else {
        EXPECT_FALSE(decoder.failed()) << decoder.failureReason();
    }
    return out;
}

const std::string kTemplate = R"(E:\Kit\registry.REG)";
const std::string kRelocated = R"(C:\Temp\registry.REG)";

// The cases write the rootdir as C:\Program Files\Borland\Delphi7, and it comes out as
// E:\Kit\Files\Delphi7. The template is set anew at each call, so one host can serve several files
// in turn.
HeldRelocation relocate(FakeHost& host, const std::string& file) {
    host.setFile(kTemplate, file);
    return RelocateTemplate(host, R"(xx\Program Files\Borland\Delphi7)", "C:", R"(E:\Kit)", kTemplate, kRelocated);
}

// The bytes are copied for the caller before `held` goes out of scope. If no file was written,
// `operator[]` adds an empty one and the result is an empty string.
std::string relocated(FakeHost& host, const std::string& file) {
    const HeldRelocation held = relocate(host, file);
    EXPECT_TRUE(held.hold) << held.reason;
    return host.files[kRelocated].bytes;
}

const std::string kIde = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0";

// Counts up in sevens, keeping the low eight bits: 0, 7, 14 and so on to 252 at index 36, then 3
// for 259.
std::string bytes(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += static_cast<char>(i * 7);
    return out;
}

TEST(TemplateDecoder, TellsTheFormatFromTheFirstBytes) {
    const std::string header5 = "\xFF\xFE" + utf16(u"Windows Registry Editor Version 5.00");
    struct Case {
        std::string bytes;
        TemplateFormat format;
    };
    // What follows the header's text decides as much as the text: its end, a line break or, for
    // REGEDIT4, a zero is accepted, while a space or another character is not. In the last case a
    // single byte, half a UTF-16 character, is enough to refuse the file.
    const Case kCases[] = {
        {"REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE]", TemplateFormat::Regedit4},
        {"REGEDIT4", TemplateFormat::Regedit4},
        {"REGEDIT4\n", TemplateFormat::Regedit4},
        {"REGEDIT4\0"s, TemplateFormat::Regedit4},
        {"Windows Registry Editor Version 5.00\r\n", TemplateFormat::Version5In8Bit},
        {header5 + utf16(u"\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]"), TemplateFormat::Unicode},
        {header5, TemplateFormat::Unicode},
        {header5 + utf16(u"\n"), TemplateFormat::Unicode},
        {"", TemplateFormat::Neither},
        {"\0REGEDIT4\r\n"s, TemplateFormat::Neither},
        {"REGEDIT\r\n", TemplateFormat::Neither},
        {"REGEDIT4 \r\n", TemplateFormat::Neither},
        {" REGEDIT4\r\n", TemplateFormat::Neither},
        {"REGEDIT49\r\n", TemplateFormat::Neither},
        {"\xEF\xBB\xBFREGEDIT4\r\n", TemplateFormat::Neither},
        {"\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n", TemplateFormat::Neither},
        {"Windows Registry Editor Version 5.0\r\n", TemplateFormat::Neither},
        {utf16(u"Windows Registry Editor Version 5.00\r\n"), TemplateFormat::Neither},
        {"\xFF\xFE" + utf16(u"REGEDIT4\r\n"), TemplateFormat::Neither},
        {"\xFE\xFF" + utf16(u"Windows Registry Editor Version 5.00\r\n"), TemplateFormat::Neither},
        {header5 + utf16(u"x"), TemplateFormat::Neither},
        {header5 + "\r", TemplateFormat::Neither},
    };
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        // The function sees no more than the first `kTemplateFormatBytes` bytes; `substr` gives
        // less when the file is shorter.
        EXPECT_EQ(templateFormat(std::string_view(c.bytes).substr(0, kTemplateFormatBytes)), c.format) << i;
        FakeHost host;
        // Three bytes at a time, so the decoder has to gather several reads before it can tell the
        // format.
        StringSource source(c.bytes, 3);
        EXPECT_EQ(TemplateDecoder(source, host).format(), c.format) << i;
    }
}

// Every kind of value, the rootdir in strings and in expand strings, wrapped hex data, an
// empty key, subkeys two deep, and values that span the pieces UTF-16 is turned in.
const std::vector<std::vector<Key>> kTwinCases = {
    {
        {kIde,
         {
             {u"", kSz, u"Delphi 7 \"Studio\"", {}},
             {u"RootDir", kSz, u"C:\\Program Files\\Borland\\Delphi7\\\0"s, {}},
             {u"App", kSz, u"c:\\program files\\borland\\delphi7\\Bin\\delphi32.exe\0"s, {}},
             {u"Gr\u00f6\u00dfe \"\u20ac\"\\", kSz, u"\u00c4rger \u2013 \u201aquoted\u2018 \\\0"s, {}},
             {u"Version", kDword, {}, "\x07\0\0\0"s},
             {u"Short", kDword, {}, "\x07\0"s},
             {u"Data", kBinary, {}, bytes(100)},
             {u"Nothing", kBinary, {}, ""},
             {u"None", 0, {}, "\0\x01"s},
             {u"Quad", 11, {}, "\x01\0\0\0\0\0\0\0"s},
         }},
        {kIde + "\\Library",
         {
             {u"Search Path", kExpandSz, u"%DELPHI%\\Lib;C:\\Program Files\\Borland\\Delphi7\\Imports;\u20ac\0"s, {}},
             {u"Packages", kMultiSz, u"vcl70\0rtl70 \u00fc\0\0"s, {}},
             {u"Empty", kExpandSz, u"", {}},
             {u"Lines", kSz, u"one\r\ntwo\0"s, {}},
             {u"Inner zero", kSz, u"one\0two\0"s, {}},
         }},
        {kIde + "\\Library\\Empty", {}},
        {kIde + "\\Library\\Empty\\Deep", {{u"x", kSz, u"y\0"s, {}}}},
    },
    {
        {kIde,
         {
             {std::u16string(90, u'n'), kExpandSz, std::u16string(40000, u'\u20ac') + u"C:\\Program Files\\x\0"s, {}},
             {u"Long", kSz, std::u16string(40000, u'\u00e9') + u"C:\\Program Files\\Borland\\Delphi7\0"s, {}},
             {u"Many", kMultiSz, std::u16string(20000, u'a') + u'\0' + std::u16string(20000, u'b') + u"\0\0"s, {}},
         }},
    },
};

TEST(TemplateDecoder, UnicodeTemplatesRelocateAsTheirRegedit4Twin) {
    const CodePage cp = windows1252Page();
    for (std::size_t i = 0; i < std::size(kTwinCases); ++i) {
        SCOPED_TRACE(i);
        const std::string twin = regedit4(kTwinCases[i], cp);
        FakeHost host;
        const std::string expected = relocated(host, twin);
        // Makes sure the root really was replaced in the twin. Otherwise the comparisons below
        // could agree without showing anything about relocation.
        ASSERT_NE(expected.find("E:\\\\Kit\\\\Files\\\\Delphi7"), std::string::npos);
        for (const std::string& form : {unicode(kTwinCases[i], cp), version5In8Bit(kTwinCases[i], cp)}) {
            EXPECT_EQ(relocated(host, form), expected);
            // One byte at a time parts every UTF-16 character, seven makes the cuts fall at odd
            // and even places, and 65536 gives large pieces.
            for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}})
                EXPECT_EQ(decoded(form, host, piece), twin) << piece;
        }
    }
}

TEST(TemplateDecoder, Regedit4PassesThroughAsItStands) {
    FakeHost host;
    // Holds what would be changed in a version 5 file: hex(2) data with zero bytes between, and
    // text after a zero. The mixed line ends and the byte E9 must come through as well.
    const std::string file = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\r\"a\"=hex(2):41,00\r\n\"b\"=\"\xe9\"\0after"s;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{65536}})
        EXPECT_EQ(decoded(file, host, piece), file) << piece;
}

TEST(TemplateDecoder, AZeroCharacterEndsTheText) {
    FakeHost host;
    const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=\"b\"\r\n";
    const std::string expected = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=\"b\"\r\n";
    // The zero stands at the start of a line: that line and what follows it give no output, not
    // even an empty line.
    EXPECT_EQ(decoded("\xFF\xFE" + utf16(text + u'\0' + u"\"c\"=\"d\"\r\n"), host, 5), expected);
    // The zero stands inside a quoted string: what came before it on the line is kept, and the
    // line still gets its line end.
    EXPECT_EQ(decoded("\xFF\xFE" + utf16(text + u"\"c\"=\"d\0\"\r\n"s), host, 5), expected + "\"c\"=\"d\r\n");
    std::string eightBit(text.begin(), text.end());
    // The same within wrapped data: 41,00 and 42,00 are read, the zero ends the text before 43,
    // and the two characters come out on one line.
    EXPECT_EQ(decoded(eightBit + "\"c\"=hex(2):41,00,\\\r\n  42,00\0,43,00\r\n"s, host, 5),
              expected + "\"c\"=hex(2):41,42\r\n");
}

TEST(TemplateDecoder, AnOddLastByteOfAStringValueIsNoCharacter) {
    FakeHost host;
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\X]\r\n";
    const std::string expected = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\X]\r\n";
    // The data is 41 00 42: the first two bytes make one character, and 42 has no second byte, so
    // it is dropped. The next value must still be read.
    EXPECT_EQ(decoded(header + "\"m\"=hex(2):41,00,\\\r\n  42\r\n\"n\"=\"o\"\r\n", host, 3),
              expected + "\"m\"=hex(2):41\r\n\"n\"=\"o\"\r\n");
}

TEST(TemplateDecoder, DoubleByteCharactersAndSurrogatePairsAreNeverParted) {
    const CodePage cp = doubleBytePage();
    const std::u16string pair = u"\U0001F600";
    // Where the pieces part: the text's first piece, found from where the pair stands at first.
    const std::vector<Key> probe = {{kIde, {{u"s", kSz, pair, {}}}}};
    // The number of UTF-16 units before the string's text. The padding below is reckoned from it,
    // so the test holds even if what precedes the value gets longer or shorter.
    const std::size_t before = cp.wide(version5In8Bit(probe, cp)).find(pair);
    for (std::size_t shift = 0; shift < 6; ++shift) {
        // Puts the pair at unit `kTemplateWidePiece` - 3 + `shift` of the text. The six shifts run
        // from just before the end of the first piece to just after it; with a shift of 2 the
        // pair's halves stand on either side of the cut.
        const std::u16string textPadding(kTemplateWidePiece - before - 3 + shift, u'a');
        // The same for the hexadecimal data, counted from the start of the value's data and not
        // from the start of the text.
        const std::u16string dataPadding(kTemplateWidePiece - 3 + shift, u'\u3042');
        // U+8868 is 95 5C in this page. At the end of a name or before a quote, its second byte
        // must not be taken for a backslash that escapes something.
        const std::vector<Key> keys = {
            {kIde,
             {
                 {u"s", kSz, textPadding + pair + u"\u8868\0"s, {}},
                 {u"\u8868\u8868", kSz, u"\u8868\"\0"s, {}},
                 {u"\u8868", kExpandSz, dataPadding + pair + u"\u8868\0"s, {}},
             }},
        };
        FakeHost host;
        host.page = cp.page;
        // Captures `cp` by reference, which is sound because `cp` is declared first and outlives
        // the host.
        host.wideToAnsi = [&cp](std::u16string_view text, std::string& out) { return cp.toAnsi(text, out); };
        const std::string twin = regedit4(keys, cp);
        EXPECT_EQ(decoded(unicode(keys, cp), host, 65536), twin) << shift;
        EXPECT_EQ(decoded(version5In8Bit(keys, cp), host, 1), twin) << shift;
    }
}

TEST(TemplateDecoder, FailsWithItsReasonAndLeavesNothingToImport) {
    const CodePage cp = windows1252Page();
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\X]\r\n";
    const std::u16string farDown = [] {
        std::u16string lines;
        for (int i = 0; i < 3000; ++i) lines += u"\"padding\"=\"C:\\\\Program Files\\\\x\"\r\n";
        return lines;
    }();
    struct Case {
        const char* what;
        std::string file;
        std::string reason;
    };
    // The line numbers hold only if a CR alone, an LF alone and a CR LF each count as one line
    // end. In the hexadecimal cases 3d,d8,00,de is U+1F600 in UTF-16, and 3d,d8 alone is its first
    // half.
    const Case kCases[] = {
        {"a string outside the code page",
         "\xFF\xFE" + utf16(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=\"b\"\r\n"
                            u"\"p\"=\"\u041f\u0440\u043e\u0435\u043a\u0442\"\r\n"),
         unwritable(5)},
        {"a key name outside the code page",
         "\xFF\xFE" + utf16(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\\u041f]\r\n"), unwritable(3)},
        {"far down, after lines that end in CR alone and LF alone",
         "\xFF\xFE" + utf16(u"Windows Registry Editor Version 5.00\r\r\n[HKEY_LOCAL_MACHINE\\X]\n" + farDown + u"\"\u041f\"=\"\"\r\n"),
         unwritable(3004)},
        {"an expand string outside the code page, in UTF-16",
         unicode({{"HKEY_LOCAL_MACHINE\\X", {{u"a", kExpandSz, std::u16string(100, u'a') + u"\u041f\0"s, {}}}}}, cp),
         unwritable(4)},
        {"an expand string outside the code page, in 8-bit text",
         version5In8Bit({{"HKEY_LOCAL_MACHINE\\X", {{u"a", kExpandSz, std::u16string(100, u'a') + u"\u041f\0"s, {}}}}}, cp),
         unwritable(4)},
        {"a character beyond 16 bits", header + "\"m\"=hex(7):3d,d8,00,de,00,00,00,00\r\n", unwritable(4)},
        {"half a surrogate pair", header + "\"m\"=hex(7):3d,d8,00,00\r\n", unwritable(4)},
        {"no hexadecimal digits", header + "\"m\"=hex(2):41,0g\r\n", badHex(4)},
        {"text after a line's backslash", header + "\"m\"=hex(2):41,\\ 00\r\n", badHex(4)},
        {"three digits", header + "\"m\"=hex(2):41,\\\r\n  000\r\n", badHex(5)},
        {"empty", "", kNeither},
        {"a zero first byte", "\0REGEDIT4\r\n"s, kNeither},
        {"REGEDIT 3.1", "REGEDIT\r\nHKEY_CLASSES_ROOT\\x = y\r\n", kNeither},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBFREGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\X]\r\n", kNeither},
        {"UTF-16 without its byte-order mark", utf16(cp.wide(header)), kNeither},
        {"no header at all", "[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=\"b\"\r\n", kNeither},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        // A copy from an earlier run is there first, so the check below shows that a failure also
        // removes it and leaves no old file to be imported.
        host.setFile(kRelocated, "an older copy");
        const HeldRelocation held = relocate(host, c.file);
        EXPECT_FALSE(held.hold);
        EXPECT_EQ(held.failedFile, kTemplate);
        EXPECT_EQ(held.reason, c.reason);
        EXPECT_FALSE(host.has(kRelocated));
        EXPECT_TRUE(host.held.empty());
        std::string reason;
        // The text read before the failure is of no interest here, only that the decoder by itself
        // gives the same reason as the relocation.
        decoded(c.file, host, 3, &reason);
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(TemplateDecoder, KeepsTheFilesOwnReadFailure) {
    // Reads like an empty file, since `read` gives 0 at once; only `failed()` tells them apart.
    // The decoder has to ask, or it would report that the file is in neither format.
    struct Failing : ByteSource {
        std::size_t read(char*, std::size_t) override { return 0; }
        bool failed() const override { return true; }
        std::string failureReason() const override { return "The device is not ready."; }
    };
    FakeHost host;
    Failing file;
    TemplateDecoder decoder(file, host);
    char buffer[16];
    EXPECT_EQ(decoder.read(buffer, sizeof buffer), 0u);
    EXPECT_TRUE(decoder.failed());
    EXPECT_EQ(decoder.failureReason(), "The device is not ready.");
}

}  // namespace
}  // namespace vantrel
