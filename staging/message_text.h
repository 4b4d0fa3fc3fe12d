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

// A path as a message shows it: the launcher appends "\Settings" and the like to a folder as
// it is, which at a drive's root (M:\) gives two separators in a row; the user reads one. The
// two that begin a network path stay.
inline std::string shownPath(const std::string& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (!(path[i] == '\\' && i > 1 && path[i - 1] == '\\')) out += path[i];
    return out;
}

}  // namespace vantrel
