/*
 * Checks how the launcher's settings are read, from single texts up to the whole record. Tables of
 * cases pin down the integer grammar first, then the flag that rests on it, and last both settings
 * as read through a FakeHost. That host keeps the ini keys apart from the file's bytes, so a case
 * scripts the two separately.
 */
#include "staging/configuration.h"

#include <gtest/gtest.h>

#include "fake_host.h"

namespace vantrel {
namespace {

TEST(ParseDelphiInteger, ReadsTheClassLibrarysIntegerForms) {
    struct Case { const char* text; std::optional<std::int32_t> expected; };
    // Decimal text must fit the signed 32-bit range, while hexadecimal may fill all 32 bits and is
    // taken as a bit pattern before the sign applies: $FFFFFFFF is -1, so -$FFFFFFFF is 1, and
    // -$80000000 wraps round to INT32_MIN. Leading zeros don't count towards overflow. Blanks are
    // allowed only in front of the sign or number.
    const Case kCases[] = {
        {"1", 1}, {"0", 0}, {"-1", -1}, {"+1", 1}, {"007", 7},
        {"   12", 12}, {" -12", -12},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt}, {"-2147483649", std::nullopt}, {"+2147483648", std::nullopt},
        {"4294967296", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"00000000000000000000001", 1},
        // Hexadecimal after any of the five prefixes, sign first.
        {"$1F", 31}, {"x1f", 31}, {"X1F", 31}, {"0x1F", 31}, {"0XaB", 171},
        {"-$1", -1}, {"+0x10", 16}, {"-x10", -16},
        {"$7FFFFFFF", 2147483647}, {"$FFFFFFFF", -1}, {"0x80000000", INT32_MIN},
        {"-$FFFFFFFF", 1}, {"-$80000000", INT32_MIN},
        {"$100000000", std::nullopt}, {"0x0000000001", 1}, {"$000000000FFFFFFFF", -1},
        // Anything else.
        {"", std::nullopt}, {"   ", std::nullopt}, {"-", std::nullopt}, {"+", std::nullopt},
        {"$", std::nullopt}, {"x", std::nullopt}, {"0x", std::nullopt}, {"-$", std::nullopt},
        {"1 ", std::nullopt}, {"1x", std::nullopt}, {"1.0", std::nullopt}, {"- 1", std::nullopt},
        {"$ 1", std::nullopt}, {"0x-1", std::nullopt}, {"--1", std::nullopt}, {"+-1", std::nullopt},
        {"$G", std::nullopt}, {"00x1", std::nullopt}, {"0$1", std::nullopt}, {"true", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& c : kCases) EXPECT_EQ(parseDelphiInteger(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ParseIspebuild, TrueOnlyForAValidIntegerOtherThanZero) {
    struct Case { const char* value; bool expected; };
    // 4294967296 is 2^32, whose low 32 bits are all zero; it is false because it overflows, just
    // as words are false because they don't parse.
    const Case kCases[] = {
        {"1", true}, {"0x1", true}, {"-1", true}, {"$FFFFFFFF", true}, {"2147483647", true},
        {"0", false}, {"true", false}, {"", false}, {"4294967296", false}, {"- 1", false},
        {"$0", false}, {"-0", false}, {"0x00000000000", false}, {"yes", false}, {"1 ", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(parseIspebuild(c.value), c.expected) << '"' << c.value << '"';
}

TEST(ReadConfiguration, ReadsSectionGeneralOfInfoIni) {
    struct Case {
        const char* name;
        // When false, the keys are still scripted, but the host's profileString gives nothing for
        // a file that isn't there.
        bool fileThere;
        const char* section;
        const char* rootdir;    // nullptr: key absent
        const char* ispebuild;  // nullptr: key absent
        const char* expectedRootdir;
        bool expectedIspebuild;
    };
    const Case kCases[] = {
        {"both keys", true, "General", "xx\\Tools\\IDE7", "1", "xx\\Tools\\IDE7", true},
        {"no info.ini", false, "General", "xx", "1", "", false},
        {"other section", true, "Other", "xx", "1", "", false},
        {"no keys", true, "General", nullptr, nullptr, "", false},
        {"ispebuild in hex", true, "General", "xx", "$FFFFFFFF", "xx", true},
        {"ispebuild a word", true, "General", "xx", "true", "xx", false},
    };
    for (const auto& c : kCases) {
        // A new host for each case, so no keys carry over from the one before.
        testing::FakeHost host;
        // Empty bytes are enough: profileString checks only that the path exists and takes values
        // from iniSections.
        if (c.fileThere) host.setFile("E:\\Kit\\info.ini", "");
        // A null pointer must not be assigned to a std::string. With both keys absent, the section
        // isn't created either.
        if (c.rootdir) host.iniSections[c.section]["rootdir"] = c.rootdir;
        if (c.ispebuild) host.iniSections[c.section]["ispebuild"] = c.ispebuild;
        const Configuration config = readConfiguration(host, "E:\\Kit");
        EXPECT_EQ(config.rootdir, c.expectedRootdir) << c.name;
        EXPECT_EQ(config.ispebuild, c.expectedIspebuild) << c.name;
    }
}

}  // namespace
}  // namespace vantrel
