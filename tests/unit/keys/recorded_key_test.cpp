// A key recorded before the run and read again after: as recorded exactly when the key came back
// as it was; put back from the record alone, whatever stands there; the record's text read back,
// in today's form and in the one the version before wrote.
#include <gtest/gtest.h>

#include <functional>

#include "fake_host.h"
#include "staging/keys/length_fields.h"
#include "staging/keys/recorded_key.h"
#include "staging/recovery/earlier_record.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const char kKey[] = "SOFTWARE\\Borland\\Delphi\\7.0";
const MachineKey kMachineIdeKey{kLocalMachine, kKey};

void fill(FakeHost& m) {
    RegistryNode& key = m.make(kLocalMachine, kKey);
    key.values["RootDir"] = "D:\\Delphi7\\";
    key.values["Flags"] = FakeValue(kRegDword, std::string("\x01\0\0\0", 4));
    m.make(kLocalMachine, std::string(kKey) + "\\Known Packages").values["x.bpl"] = "X";
    m.make(kLocalMachine, std::string(kKey) + "\\Empty");
}

RecordedKey recorded(FakeHost& m, KeyId root = kLocalMachine) {
    RecordedKey key;
    EXPECT_EQ(recordKey(m, {root, kKey}, key), Recording::Whole);
    return key;
}

}  // namespace

TEST(RecordedKey, ReadsAsRecordedExactlyWhenTheKeyIsAsItWas) {
    struct Case {
        const char* name;
        std::function<void(FakeHost&)> change;
        bool same;
    };
    const std::string sub = std::string(kKey) + "\\Known Packages";
    const Case cases[] = {
        {"nothing changed", [](FakeHost&) {}, true},
        {"put back from scratch", [&](FakeHost& m) { m.localMachine.children.clear(); fill(m); }, true},
        {"a string gains its closing zero",
         [](FakeHost& m) { m.find(kLocalMachine, kKey)->values["RootDir"] = FakeValue(kRegSz, std::string("D:\\Delphi7\\\0", 12)); },
         true},
        {"a value changed", [](FakeHost& m) { m.find(kLocalMachine, kKey)->values["RootDir"] = "E:\\"; }, false},
        {"a value removed", [](FakeHost& m) { m.find(kLocalMachine, kKey)->values.erase("Flags"); }, false},
        {"a value added", [](FakeHost& m) { m.find(kLocalMachine, kKey)->values["New"] = ""; }, false},
        {"a value's type differs",
         [](FakeHost& m) { m.find(kLocalMachine, kKey)->values["Flags"] = FakeValue(kRegBinary, std::string("\x01\0\0\0", 4)); },
         false},
        {"a subkey's value changed", [&](FakeHost& m) { m.find(kLocalMachine, sub)->values["x.bpl"] = "Y"; }, false},
        {"a subkey added", [](FakeHost& m) { m.make(kLocalMachine, std::string(kKey) + "\\Empty\\Deeper"); }, false},
        {"an empty subkey gone", [](FakeHost& m) { m.find(kLocalMachine, kKey)->children.erase("Empty"); }, false},
        {"the key emptied", [](FakeHost& m) { *m.find(kLocalMachine, kKey) = {}; }, false},
        {"the key gone", [](FakeHost& m) { m.localMachine.children.clear(); }, false},
        {"a subkey's names cannot be read", [](FakeHost& m) { m.find(kLocalMachine, kKey)->unreadableNames = true; },
         false},
    };
    for (const Case& c : cases) {
        FakeHost m;
        fill(m);
        const RecordedKey before = recorded(m);
        c.change(m);
        EXPECT_EQ(readsAsRecorded(m, before), c.same) << c.name;
    }
}

TEST(RecordedKey, AnAbsentKeyMustBeAbsentAgainAndAnEmptyOneThere) {
    FakeHost m;
    const RecordedKey absent = recorded(m, kCurrentUser);
    EXPECT_FALSE(absent.present);
    m.make(kCurrentUser, kKey);
    EXPECT_FALSE(readsAsRecorded(m, absent));
    const RecordedKey empty = recorded(m, kCurrentUser);
    EXPECT_TRUE(empty.present);
    m.currentUser.children.clear();
    EXPECT_TRUE(readsAsRecorded(m, absent));
    EXPECT_FALSE(readsAsRecorded(m, empty));
}

TEST(RecordedKey, WhatCannotComeBackIsSaidBeforeAnythingChanges) {
    FakeHost m;
    fill(m);
    RecordedKey key;
    m.find(kLocalMachine, kKey)->values["Ünïcödé"].ansiExact = false;
    EXPECT_EQ(recordKey(m, kMachineIdeKey, key), Recording::NotInCodePage);
    m.find(kLocalMachine, kKey)->values.erase("Ünïcödé");
    m.find(kLocalMachine, kKey)->unreadableNames = true;
    EXPECT_EQ(recordKey(m, kMachineIdeKey, key), Recording::Unreadable);
}

// The record alone puts the key back, whatever stands there now: the staged key, another key, none.
TEST(RecordedKey, PutBackFromTheRecordAloneExactly) {
    FakeHost original;
    fill(original);
    // A name a registry file could not carry: through the registry functions it stays a name.
    original.make(kLocalMachine, std::string(kKey) + "\\x]\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Planted").values["a\nb"] = "c";
    original.find(kLocalMachine, kKey)->values["NoZero"] = FakeValue(kRegSz, "text without its zero");
    struct Case {
        const char* name;
        std::function<void(FakeHost&)> meanwhile;
    };
    const Case cases[] = {
        {"the staged key", [](FakeHost& m) { m.find(kLocalMachine, kKey)->values["RootDir"] = "E:\\Kit\\"; }},
        {"gone", [](FakeHost& m) { m.localMachine.children.clear(); }},
        {"more subkeys", [](FakeHost& m) { m.make(kLocalMachine, std::string(kKey) + "\\Staged\\Deep").values["v"] = "1"; }},
        {"nothing changed", [](FakeHost&) {}},
    };
    for (const Case& c : cases) {
        FakeHost m;
        m.localMachine = original.localMachine;
        RecordedKey back;
        ASSERT_TRUE(deserialized(serialized(recorded(m)), back)) << c.name;
        c.meanwhile(m);
        EXPECT_TRUE(putKeyBack(m, back)) << c.name;
        EXPECT_EQ(FakeHost::dump(m.localMachine), FakeHost::dump(original.localMachine)) << c.name;
        EXPECT_EQ(m.find(kLocalMachine, "SOFTWARE\\Planted"), nullptr) << c.name;
    }
    // Absent before: whatever the run made goes.
    FakeHost m;
    RecordedKey absent;
    ASSERT_TRUE(deserialized(serialized(recorded(m, kCurrentUser)), absent));
    m.make(kCurrentUser, std::string(kKey) + "\\Editor").values["Font"] = "Courier";
    EXPECT_TRUE(putKeyBack(m, absent));
    EXPECT_EQ(m.find(kCurrentUser, kKey), nullptr);
    // A key it may not write does not come back, and says so.
    fill(m);
    const RecordedKey before = recorded(m);
    m.localMachine.children.clear();
    m.make(kLocalMachine, "SOFTWARE\\Borland").locked = true;
    EXPECT_FALSE(putKeyBack(m, before));
}

TEST(RecordedKey, TextOfAnotherFormIsRefused) {
    RecordedKey key;
    const std::string sound = serialized(RecordedKey{kMachineIdeKey, true, {{{"v", kRegSz, "x", true}}, {}}});
    ASSERT_TRUE(deserialized(sound, key));
    for (const std::string& text : {std::string(), std::string("0"), sound.substr(0, sound.size() - 1), sound + "k",
                                    std::string("1:9") + sound.substr(3), std::string("1:1") + "1:x" + "1:2"})
        EXPECT_FALSE(deserialized(text, key)) << text;
}

// The version before this one recorded a key as text to compare with: "1" or "0", then each value
// as "v" name type ":" data and each subkey as "k" name "{" ... "}", strings without their zeros.
TEST(EarlierRecord, AReadingOfTheVersionBeforeComesBackAsTheKeyItWas) {
    const auto field = [](std::string_view text) {
        std::string out;
        appendField(out, text);
        return out;
    };
    FakeHost original;
    fill(original);
    original.find(kLocalMachine, kKey)->values["Multi"] = FakeValue(7, std::string("a\0b\0\0", 5));
    const std::string text = "1" + std::string("v") + field("Flags") + "4:" + field(std::string("\x01\0\0\0", 4)) + "v" +
                             field("Multi") + "7:" + field(std::string("a\0b", 3)) + "v" + field("RootDir") + "1:" +
                             field("D:\\Delphi7\\") + "k" + field("Empty") + "{}" + "k" + field("Known Packages") +
                             "{v" + field("x.bpl") + "1:" + field("X") + "}";
    RecordedKey key;
    ASSERT_TRUE(earlierReading(text, kLocalMachine, key));
    FakeHost m;
    m.make(kLocalMachine, kKey).values["RootDir"] = "E:\\Kit\\";
    EXPECT_TRUE(putKeyBack(m, key));
    EXPECT_EQ(FakeHost::dump(m.localMachine), FakeHost::dump(original.localMachine));

    ASSERT_TRUE(earlierReading("0", kCurrentUser, key));
    EXPECT_FALSE(key.present);
    // A part that version could not read was never recorded: nothing to put back from.
    for (const std::string& bad : {std::string("1values unreadable;"), "1k" + field("Sub") + "unopened;", std::string("1v") + field("A"),
                                   std::string("x"), std::string()})
        EXPECT_FALSE(earlierReading(bad, kLocalMachine, key)) << bad;
}

TEST(RecordedKey, SubkeysWithDoubleByteNamesAreRead) {
    FakeHost m;
    for (int b = 0x81; b <= 0x9F; ++b) m.page.leadByte[b] = true;
    // Two characters in four bytes beside a two-letter name: the longest name is 2 characters.
    m.make(kLocalMachine, std::string(kKey) + "\\\x83\x5C\x83\x41").values["v"] = "1";
    m.make(kLocalMachine, std::string(kKey) + "\\ab");
    const RecordedKey before = recorded(m);
    m.find(kLocalMachine, std::string(kKey) + "\\\x83\x5C\x83\x41")->values["v"] = "2";
    EXPECT_FALSE(readsAsRecorded(m, before));
}
