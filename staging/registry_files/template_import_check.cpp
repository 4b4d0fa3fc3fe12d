/*
 * Judges an import by one sample. expectationOf() reads the relocated file and keeps the first
 * string or dword value directly under the key; after the import, importedAsExpected() compares
 * that value with the registry. Values of other kinds are passed over, and a key without a usable
 * value only has to exist.
 */
#include "staging/registry_files/template_import_check.h"

#include "staging/ascii_case.h"
#include "staging/registry_files/registry_file_reader.h"

namespace vantrel {

namespace {

constexpr std::uint32_t kRegSz = 1, kRegDword = 4;

// dword:0000abcd as the four bytes the registry stores.
bool dwordData(std::string_view data, std::string& bytes) {
    constexpr std::string_view kPrefix = "dword:";
    if (data.size() < kPrefix.size() || !equalNoCase(data.substr(0, kPrefix.size()), kPrefix)) return false;
    data.remove_prefix(kPrefix.size());
    while (!data.empty() && (data.back() == ' ' || data.back() == '\t')) data.remove_suffix(1);
    // Eight hexadecimal digits fill the 32 bits exactly; a ninth would push the first one out.
    if (data.empty() || data.size() > 8) return false;
    std::uint32_t value = 0;
    for (char c : data) {
        const int digit = hexDigit(c);
        if (digit < 0) return false;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    bytes.clear();
    // Lowest byte first: 0000abcd becomes the bytes cd ab 00 00.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return true;
}

class FirstValue : public RegistryFileReader::Visitor {
public:
    FirstValue(const std::string& fullKey, const AnsiCodePage& page) : fullKey_(fullKey), page_(page) {}

    void key(std::string_view name, bool deletion) override {
        // Compared as a whole name, so the line of a subkey switches this off again and its values
        // are not taken for the key's own.
        onKey_ = !deletion && equalNoCase(name, fullKey_);
        found_.keyNamed = found_.keyNamed || onKey_;
    }
    void value(std::string_view name, std::string_view data, bool cut) override {
        // A cut value is passed over because its data is incomplete and could never match.
        if (!onKey_ || cut || found_.value) return;
        RegistryValue v;
        v.name = name;
        if (stringValueData(data, v.data, page_))
            v.type = kRegSz;
        else if (dwordData(data, v.data))
            v.type = kRegDword;
        else
            return;
        found_.value = std::move(v);
    }
    void unreadable() override {}
    bool done() const override { return found_.value.has_value(); }

    TemplateExpectation found_;

private:
    std::string fullKey_;
    const AnsiCodePage& page_;
    bool onKey_ = false;
};

}  // namespace

TemplateExpectation expectationOf(ByteSource& relocated, const std::string& fullKey, const AnsiCodePage& page) {
    FirstValue visitor(fullKey, page);
    RegistryFileReader(visitor, page).readFrom(relocated);
    return visitor.found_;
}

bool importedAsExpected(Host& host, KeyId root, const std::string& path, const TemplateExpectation& expected) {
    // The file does not name the key, so there is nothing to hold the import to.
    if (!expected.keyNamed) return true;
    const KeyId key = host.openKeyForReading(root, path);
    if (key == kNoKey) return false;
    bool ok = true;
    if (expected.value) {
        RegistryValue found;
        ok = host.queryValue(key, expected.value->name, found) && found.type == expected.value->type;
        // The registry usually stores a string with its closing zero, while the text from the file
        // has none, so "abc" plus a zero has to match "abc". A dword keeps its zeros, which are
        // part of the number.
        if (ok && found.type == kRegSz) {
            while (!found.data.empty() && found.data.back() == '\0') found.data.pop_back();
        }
        ok = ok && found.data == expected.value->data;
    }
    host.closeKey(key);
    return ok;
}

}  // namespace vantrel
