/*
 * Turns section General of info.ini into a Configuration. Both switches go through parseIspebuild
 * and so through parseDelphiInteger, whose empty result for text that is no number counts as off,
 * just as 0 does.
 */
#include "staging/configuration.h"

#include "staging/ascii_case.h"

namespace vantrel {

std::optional<std::int32_t> parseDelphiInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    std::string_view rest = text.substr(i);
    bool hex = false;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        hex = true;
        rest.remove_prefix(1);
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        hex = true;
        rest.remove_prefix(2);
    }
    // A sign or prefix with no digits after it, such as "-" or "$", is no number.
    if (rest.empty()) return std::nullopt;

    if (hex) {
        // Leading zeros do not count towards the eight digits; the value wraps into the
        // signed range, so $FFFFFFFF is -1.
        std::uint32_t value = 0;
        int significant = 0;
        for (char c : rest) {
            int d = hexDigit(c);
            if (d < 0) return std::nullopt;
            if (value != 0 || d != 0) ++significant;
            if (significant > 8) return std::nullopt;
            value = (value << 4) | static_cast<std::uint32_t>(d);
        }
        // Negated while unsigned, where wrapping is defined: -$1 becomes $FFFFFFFF, which is -1.
        if (negative) value = 0u - value;
        return static_cast<std::int32_t>(value);
    }

    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so `value` never exceeds 2^31 before the next multiplication
        // and the 64 bits cannot overflow, however long the text.
        if (value > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

bool parseIspebuild(std::string_view text) {
    auto value = parseDelphiInteger(text);
    return value && *value != 0;
}

Configuration readConfiguration(Host& host, const std::string& launcherFolder) {
    const std::string file = launcherFolder + "\\info.ini";
    Configuration config;
    config.rootdir = host.profileString(file, "General", "rootdir");
    config.ispebuild = parseIspebuild(host.profileString(file, "General", "ispebuild"));
    config.keepSettings = parseIspebuild(host.profileString(file, "General", "keepsettings"));
    return config;
}

}  // namespace vantrel
