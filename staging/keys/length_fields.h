#pragma once
// Text made of fields, each its length in decimal, a colon and the bytes: any bytes, zeros
// too, come back exactly.
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

void appendField(std::string& out, std::string_view text);
// Takes one field from the front of `in`; false at text of another form.
bool takeField(std::string_view& in, std::string& text);

// Decimal digits, one to `maxDigits` of them and nothing else.
bool decimalNumber(std::string_view digits, std::size_t maxDigits, std::uint64_t& value);

}  // namespace vantrel
