// The REGEDIT4 writer: regedit's own text, byte for byte, and what the registry file reader
// takes back from it.
#include "staging/registry_files/regedit4_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_host.h"
#include "staging/registry_files/registry_file_reader.h"

namespace vantrel {
namespace {

using namespace std::string_literals;

// Writes a table of sample keys through Regedit4Writer into a sink in memory and compares the text
// with a fixed copy, then runs the same text through RegistryFileReader and compares what comes
// back with the table. kKeys is the input of both tests and kExpected the text for it, so a change
// to one needs the matching change to the other. The smaller tests call value() on its own to look
// at a single line: escapes on a double-byte code page, and wrapping after a long name. The last
// one switches the sink to full and back to see that a failed write stays failed.
struct StringSink : ByteSink {
    bool write(const char* data, std::size_t size) override {
        // A refused write appends nothing, so text holds exactly what was accepted before and
        // after the sink was full.
        if (full) return false;
        text.append(data, size);
        return true;
    }
    bool flushToMedium() override { return true; }
    bool close() override { return true; }
    std::string failureReason() const override { return full ? "disk full" : ""; }
    std::string text;
    bool full = false;
};

RegistryValue value(std::string name, std::uint32_t type, std::string data) {
    return {std::move(name), type, std::move(data), true};
}

// Counts up from zero: bytes(100) gives 0x00 to 0x63, which makes a lost or doubled byte at a line
// wrap show up in the expected hex.
std::string bytes(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += static_cast<char>(i);
    return out;
}

struct Key {
    std::string name;
    std::vector<RegistryValue> values;
};

const std::string kIde = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0";

// The s suffix keeps the zero bytes inside a literal; without it the string would end at the first
// one. The data decides the notation: "Version" has four bytes and becomes a dword, read low byte
// first, while "Short" has two and falls back to hex(4). Strings with a line break or an inner
// zero go out as hex(1). "No zero" lacks the final zero and is quoted like the others. The
// read-back test picks values of the first key by position, so new entries belong at its end.
const std::vector<Key> kKeys = {
    {kIde,
     {
         value("", 1, "Default \"quoted\"\0"s),
         value("RootDir", 1, "C:\\Program Files\\Borland\\Delphi7\\\0"s),
         value("Say \"hi\"\\there", 1, "M\xfcller Stra\xdf" "e \xc4rger\0"s),
         value("No zero", 1, "as stored"),
         value("Version", 4, "\x07\0\0\0"s),
         value("Big", 4, "\xef\xbe\xad\xde"),
         value("Short", 4, "\x01\x02"),
         value("Lines", 1, "a\r\nb\0"s),
         value("Inner zero", 1, "a\0b\0"s),
         value("Empty", 3, ""),
         value("None", 0, "\0\xff"s),
         value("Qword", 11, "\x01\0\0\0\0\0\0\0"s),
     }},
    {kIde + "\\Empty", {}},
    {kIde + "\\Library",
     {
         value("Search Path", 2,
               "%DELPHI%\\Lib;%DELPHI%\\Bin;%DELPHI%\\Imports;C:\\Program Files\\Borland\\Delphi7\\Projects\\Bpl\0"s),
         value("Packages", 7, "vcl70\0rtl70\0\0"s),
         value("Data", 3, bytes(100)),
     }},
    {kIde + "\\Library\\Deep", {value("x", 1, "y\0"s)}},
};

// Hex data wraps with a backslash before a line would pass 80 columns. A continuation line has two
// blanks, 25 bytes of three characters each and the backslash, 78 in total; a 26th byte would make
// it 81. The last byte of a value has no comma after it.
const std::string kExpected =
    "REGEDIT4\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
    "@=\"Default \\\"quoted\\\"\"\r\n"
    "\"RootDir\"=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\\"\r\n"
    "\"Say \\\"hi\\\"\\\\there\"=\"M\xfcller Stra\xdf" "e \xc4rger\"\r\n"
    "\"No zero\"=\"as stored\"\r\n"
    "\"Version\"=dword:00000007\r\n"
    "\"Big\"=dword:deadbeef\r\n"
    "\"Short\"=hex(4):01,02\r\n"
    "\"Lines\"=hex(1):61,0d,0a,62,00\r\n"
    "\"Inner zero\"=hex(1):61,00,62,00\r\n"
    "\"Empty\"=hex:\r\n"
    "\"None\"=hex(0):00,ff\r\n"
    "\"Qword\"=hex(b):01,00,00,00,00,00,00,00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0\\Empty]\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0\\Library]\r\n"
    "\"Search Path\"=hex(2):25,44,45,4c,50,48,49,25,5c,4c,69,62,3b,25,44,45,4c,50,48,\\\r\n"
    "  49,25,5c,42,69,6e,3b,25,44,45,4c,50,48,49,25,5c,49,6d,70,6f,72,74,73,3b,43,\\\r\n"
    "  3a,5c,50,72,6f,67,72,61,6d,20,46,69,6c,65,73,5c,42,6f,72,6c,61,6e,64,5c,44,\\\r\n"
    "  65,6c,70,68,69,37,5c,50,72,6f,6a,65,63,74,73,5c,42,70,6c,00\r\n"
    "\"Packages\"=hex(7):76,63,6c,37,30,00,72,74,6c,37,30,00,00\r\n"
    "\"Data\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
    "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\r\n"
    "  2f,30,31,32,33,34,35,36,37,38,39,3a,3b,3c,3d,3e,3f,40,41,42,43,44,45,46,47,\\\r\n"
    "  48,49,4a,4b,4c,4d,4e,4f,50,51,52,53,54,55,56,57,58,59,5a,5b,5c,5d,5e,5f,60,\\\r\n"
    "  61,62,63\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0\\Library\\Deep]\r\n"
    "\"x\"=\"y\"\r\n"
    "\r\n";

// Keeps to the order the writer is used in: header, each key followed by its values, then end. The
// result of each call is checked here, so a refused call is reported by itself and not just as a
// difference in the text.
std::string written(const std::vector<Key>& keys) {
    StringSink sink;
    const AnsiCodePage page = windows1252();
    Regedit4Writer writer(sink, page);
    EXPECT_TRUE(writer.header());
    for (const Key& key : keys) {
        EXPECT_TRUE(writer.key(key.name));
        for (const RegistryValue& v : key.values) EXPECT_TRUE(writer.value(v));
    }
    EXPECT_TRUE(writer.end());
    return sink.text;
}

// What the reader gives back: key names, and each value's name with the first line of its data.
struct Collected : RegistryFileReader::Visitor {
    // No deletion may turn up, since the sample keys are written as plain key lines.
    void key(std::string_view name, bool deletion) override {
        keys.emplace_back(name);
        EXPECT_FALSE(deletion);
    }
    // The views are copied into strings, so the collected entries do not depend on how long the
    // reader keeps its bytes. cut must stay false even for the values that wrap over several
    // lines.
    void value(std::string_view name, std::string_view data, bool cut) override {
        values.emplace_back(std::string(name), std::string(data));
        EXPECT_FALSE(cut);
    }
    void unreadable() override { ADD_FAILURE() << "unreadable line"; }
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, std::string>> values;
};

TEST(Regedit4Writer, WritesWhatRegeditWrites) {
    EXPECT_EQ(written(kKeys), kExpected);
    // Every line within 80 columns.
    std::size_t start = 0;
    // The length leaves out the CR LF, and start moves two characters past it. Since the text ends
    // with a line break, the last search finds nothing and ends the loop with no line left over.
    for (std::size_t end; (end = kExpected.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 80u) << kExpected.substr(start, end - start);
}

TEST(Regedit4Writer, ReadsBackThroughTheRegistryFileReader) {
    const std::string text = written(kKeys);
    Collected collected;
    const AnsiCodePage page = windows1252();
    RegistryFileReader reader(collected, page);
    // Pieces of 7 bytes cut lines, escapes and line ends between reads.
    testing::StringSource source(text, 7);
    ASSERT_TRUE(reader.readFrom(source));

    std::vector<std::string> keyNames;
    std::vector<std::pair<std::string, std::string>> quoted;  // the strings' text, escapes undone
    std::size_t valueCount = 0;
    for (const Key& key : kKeys) {
        keyNames.push_back(key.name);
        valueCount += key.values.size();
    }
    EXPECT_EQ(collected.keys, keyNames);
    // This has to stop the test on a mismatch, because the loop below indexes collected.values by
    // a running count and would read past its end if values were lost.
    ASSERT_EQ(collected.values.size(), valueCount);
    std::size_t i = 0;
    for (const Key& key : kKeys) {
        for (const RegistryValue& v : key.values) {
            const auto& [name, data] = collected.values[i++];
            // The default value, written as @, has to come back with an empty name.
            EXPECT_EQ(name, v.name);
            std::string text;
            // The final zero is not part of the quoted text, so the comparison ends before it. "No
            // zero" has none: find returns npos and substr keeps the whole string.
            const std::string_view stored = std::string_view(v.data).substr(0, v.data.find('\0'));
            // Strings for which stringValueData returns false are passed over here without a
            // failure, which is why two of them are demanded by position below.
            if (v.type == 1 && stringValueData(data, text, page)) {
                EXPECT_EQ(text, stored) << v.name;
            }
        }
    }
    // The strings that could be quoted were, and read back whole.
    std::string text1;
    // Index 2 is the third value of the first key and index 0 its default value.
    EXPECT_TRUE(stringValueData(collected.values[2].second, text1, page));
    EXPECT_EQ(text1, "M\xfcller Stra\xdf" "e \xc4rger");
    EXPECT_TRUE(stringValueData(collected.values[0].second, text1, page));
    EXPECT_EQ(text1, "Default \"quoted\"");
}

TEST(Regedit4Writer, EscapesWholeCharactersOnADoubleByteCodePage) {
    // The loop sets all 256 entries of both tables. upper maps each byte to itself, so letter case
    // plays no part, and leadByte marks 0x81 to 0x9F and 0xE0 to 0xFC as the first half of a pair.
    AnsiCodePage page;
    for (int b = 0; b < 256; ++b) {
        page.upper[b] = static_cast<std::uint8_t>(b);
        page.leadByte[b] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    }
    StringSink sink;
    Regedit4Writer writer(sink, page);
    // 0x95 0x5C is one character whose second byte is a backslash.
    writer.value(value("\x95\x5c\\", 1, "\x95\x5c\"\0"s));
    EXPECT_EQ(sink.text, "\"\x95\x5c\\\\\"=\"\x95\x5c\\\"\"\r\n");
}

TEST(Regedit4Writer, LongNamesWrapAfterTheFirstByte) {
    StringSink sink;
    const AnsiCodePage page = windows1252();
    Regedit4Writer writer(sink, page);
    // Name, quotes and "=hex:" already take 87 columns, so no break could bring the line within
    // 80. The first byte still follows the colon, and the wrap comes after it.
    const std::string name(80, 'n');
    writer.value(value(name, 3, "\x01\x02\x03"));
    EXPECT_EQ(sink.text, "\"" + name + "\"=hex:01,\\\r\n  02,03\r\n");
}

TEST(Regedit4Writer, ReportsAFailedWrite) {
    StringSink sink;
    const AnsiCodePage page = windows1252();
    Regedit4Writer writer(sink, page);
    EXPECT_TRUE(writer.header());
    sink.full = true;
    EXPECT_FALSE(writer.key(kIde));
    sink.full = false;
    // The sink accepts writes again, but the writer must go on failing. The key line was lost, so
    // a value written now would land under whatever key came before it.
    EXPECT_FALSE(writer.value(value("a", 1, "b")));
    EXPECT_FALSE(writer.end());
    EXPECT_EQ(sink.text, "REGEDIT4\r\n\r\n");
}

}  // namespace
}  // namespace vantrel
