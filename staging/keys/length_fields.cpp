/*
 * Writes and reads fields such as 3:abc; as the length alone tells where a field ends, its bytes
 * may hold colons and digits too.
 */
#include "staging/keys/length_fields.h"

namespace vantrel {

void appendField(std::string& out, std::string_view text) {
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

bool takeField(std::string_view& in, std::string& text) {
    const std::size_t colon = in.find(':');
    std::uint64_t size = 0;
    // Nine digits at most keep the size below 1000000000, which fits even a 32-bit size_t.
    if (colon == std::string_view::npos || !decimalNumber(in.substr(0, colon), 9, size)) return false;
    in.remove_prefix(colon + 1);
    if (size > in.size()) return false;
    text.assign(in.substr(0, size));
    in.remove_prefix(size);
    return true;
}

bool decimalNumber(std::string_view digits, std::size_t maxDigits, std::uint64_t& value) {
    if (digits.empty() || digits.size() > maxDigits) return false;
    value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

}  // namespace vantrel
