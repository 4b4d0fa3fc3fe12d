#pragma once
// Filling the launcher's fixed message texts.
#include <string>

namespace vantrel {

// `text` with every `field` replaced by `value`.
inline std::string filledIn(std::string text, const std::string& field, const std::string& value) {
    for (auto at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
        text.replace(at, field.size(), value);
    return text;
}

inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace vantrel
