// The IDE's own settings kept in the launcher folder: free of the folder's place, whole or
// not at all, and back at the next start wherever the folder is then.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "fake_host.h"
#include "launcher/launch_cycle.h"
#include "staging/message_text.h"
#include "staging/record/run_record.h"
#include "staging/settings/kept_settings.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const char kIdeKey[] = "SOFTWARE\\Borland\\Delphi\\7.0";
// Begins with a backslash because it is appended to a launcher folder.
const char kSaved[] = "\\Settings\\registry_user.REG";
const std::string kLibrary = std::string(kIdeKey) + "\\Library";

// Thrown from a host callback to leave the launch cycle midway, as a killed launcher would. It
// derives from nothing, so a handler for `std::exception` does not catch it.
struct Crash {};

// A launcher folder that keeps settings, on a machine that has no IDE keys of its own.
struct Kit : FakeHost {
    // Creates only the parent keys of the IDE's key, so any 7.0 key found during a run was put
    // there by the run. The template has a machine key and a user key; its paths under C:\Program
    // Files\Borland\Delphi7 are the ones expected to come out under `root()`.
    explicit Kit(const std::string& folder = "E:\\Kit", bool keep = true) : folder(folder) {
        make(kLocalMachine, "SOFTWARE\\Borland\\Delphi");
        make(kCurrentUser, "SOFTWARE\\Borland\\Delphi");
        modulePath = folder + "\\Vantrel.exe";
        launcherCommandLine = "\"" + modulePath + "\"";
        setFile(folder + "\\info.ini", "[General]");
        iniSections["General"] = {{"rootdir", "xx\\Program Files\\Borland\\Delphi7"}, {"ispebuild", "1"}};
        if (keep) iniSections["General"]["keepsettings"] = "1";
        setFile(folder + "\\registry.REG",
                "REGEDIT4\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
                "\"RootDir\"=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\\"\r\n"
                "[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0\\Library]\r\n"
                "\"Search Path\"=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\Lib\"\r\n"
                "\"Browsing Path\"=\"$(DELPHI)\\\\Source\"\r\n");
        setFile(folder + "\\Files\\Delphi7\\Bin\\delphi32.exe", "MZ");
    }
    // `at` throws when nothing was saved, so a test that expects no file asks `has` instead.
    std::string saved() const { return files.at(folder + kSaved).bytes; }
    std::string root() const { return folder + "\\Files\\Delphi7"; }
    // Gives null when the key or the value is missing. The pointer leads into the registry's own
    // map, so a value needed after the run has to be copied while the IDE is "running".
    const FakeValue* library(const std::string& name) {
        RegistryNode* node = find(kCurrentUser, kLibrary);
        if (!node || !node->values.count(name)) return nullptr;
        return &node->values.at(name);
    }
    // The folder moved, with everything in it.
    void moveTo(const std::string& to) {
        // The prefix is compared with its closing backslash, so a neighbour such as "E:\Kit2"
        // stays where it is. `folder` is changed only after the loop, which still needs the old
        // one. The registry is not touched: the machine stays the same, only the folder moves.
        std::map<std::string, FakeFile, NoCase> moved;
        for (auto& [path, file] : files)
            moved[path.rfind(folder + "\\", 0) == 0 ? to + path.substr(folder.size()) : path] = file;
        files = moved;
        folder = to;
        modulePath = to + "\\Vantrel.exe";
        launcherCommandLine = "\"" + modulePath + "\"";
    }
    std::string folder;
};

// One start of the launcher from beginning to end. The window and the cycle are new each time, so
// whatever a later run knows of an earlier one comes from the host's files and registry.
void runCycle(FakeHost& host) {
    FakeWindow window(host.events);
    LaunchCycle(host, window).run();
}

// Both hives as text, compared before and after a run to show that the machine is back as it was.
std::string machine(FakeHost& m) { return FakeHost::dump(m.localMachine) + "|" + FakeHost::dump(m.currentUser); }

}  // namespace

TEST(KeptSettings, TravelWithTheFolderAndComeBackUnderItsNewPlace) {
    Kit m;
    const std::string before = machine(m);
    // Stands in for the user's session. It changes one value, adds one and deletes one, and each
    // has to survive the move in its own way.
    m.runIde = [&](const std::string&) {
        RegistryNode& library = m.make(kCurrentUser, kLibrary);
        EXPECT_EQ(library.values.at("Search Path"), m.root() + "\\Lib");  // the template's, relocated
        library.values["Search Path"] = m.root() + "\\Lib;D:\\Components";
        library.values["Plain"] = "kept as it is";
        library.values.erase("Browsing Path");
        return true;
    };
    runCycle(m);
    // The message after `<<` is evaluated only when the check fails, and then there is a first box
    // to show.
    EXPECT_TRUE(m.boxes.empty()) << m.boxes[0];
    EXPECT_EQ(machine(m), before);
    EXPECT_NE(m.saved().find("\"Search Path\"=\"%VANTREL_IDE_ROOT%\\\\Lib;D:\\\\Components\""), std::string::npos)
        << m.saved();
    // Had the old folder stayed anywhere in the file, the settings would point to a place that is
    // gone after the move.
    EXPECT_EQ(m.saved().find("E:\\\\Kit"), std::string::npos);
    EXPECT_TRUE(m.findFiles("E:\\Kit\\Settings", "*.new").empty());

    m.moveTo("F:\\Elsewhere\\Kit Two");
    std::map<std::string, FakeValue, NoCase> seen;
    // The comma expression copies the values first and then returns true. They must be copied here
    // because the cleanup takes the key away again before `runCycle` returns.
    m.runIde = [&](const std::string&) { return seen = m.find(kCurrentUser, kLibrary)->values, true; };
    runCycle(m);
    EXPECT_TRUE(m.boxes.empty()) << m.boxes[0];
    EXPECT_EQ(seen.at("Search Path"), "F:\\Elsewhere\\Kit Two\\Files\\Delphi7\\Lib;D:\\Components");
    EXPECT_EQ(seen.at("Plain"), "kept as it is");
    // The template does hold this value, so its absence shows that the kept settings take the
    // place of the template's and are not merged into them.
    EXPECT_EQ(seen.count("Browsing Path"), 0u);  // deleted in the IDE, and it stays so
    EXPECT_EQ(machine(m), before);
    EXPECT_TRUE(m.held.empty());
    EXPECT_TRUE(m.workingFolders().empty());
    EXPECT_FALSE(m.runsRecorded());
}

TEST(KeptSettings, TheRootIsRecordedWhereverItStandsAndPutBackForTheNewPlace) {
    struct Case {
        const char* name;
        std::string folder;     // of the run that saves
        std::string data;       // a user value as that run's IDE left it
        std::string saved;      // as the settings file records it
        std::string back;       // the value at the next run, from F:\New
    };
    // The root is E:\Kit\Files\Delphi7, found in any letter case and put back in the new folder's
    // own spelling. In the third case only the root's text is replaced, so the "Extra" that
    // follows it is kept. The saved column has doubled backslashes because it shows the file's
    // text.
    const Case cases[] = {
        {"another letter case", "E:\\Kit", "e:\\KIT\\files\\DELPHI7\\Bin", "%VANTREL_IDE_ROOT%\\\\Bin",
         "F:\\New\\Files\\Delphi7\\Bin"},
        {"inside a longer path", "E:\\Kit", "$(DELPHI)\\Lib;E:\\Kit\\Files\\Delphi7\\Imports;C:\\x",
         "$(DELPHI)\\\\Lib;%VANTREL_IDE_ROOT%\\\\Imports;C:\\\\x", "$(DELPHI)\\Lib;F:\\New\\Files\\Delphi7\\Imports;C:\\x"},
        // Anything that begins with the root lies in the launcher folder and moves with it.
        {"prefix of a longer folder name", "E:\\Kit", "E:\\Kit\\Files\\Delphi7Extra\\x",
         "%VANTREL_IDE_ROOT%Extra\\\\x", "F:\\New\\Files\\Delphi7Extra\\x"},
        {"no occurrence", "E:\\Kit", "E:\\Kit2\\Files\\Delphi7", "E:\\\\Kit2\\\\Files\\\\Delphi7",
         "E:\\Kit2\\Files\\Delphi7"},
        {"the launcher folder alone", "E:\\Kit", "E:\\Kit\\Projects", "E:\\\\Kit\\\\Projects", "E:\\Kit\\Projects"},
    };
    for (const Case& c : cases) {
        // Works on `KeptSettings` alone, without a launch cycle, so that each value goes through
        // one save and one return and nothing else.
        FakeHost first;
        first.make(kCurrentUser, kIdeKey).values["V"] = c.data;
        RunRecord firstRun(first, "Vantrel.RUN");
        KeptSettings kept(first, c.folder, "C:\\Temp", firstRun);
        kept.bringBack();  // none kept yet
        kept.save();
        const std::string saved = first.files.at(c.folder + kSaved).bytes;
        // The quotes around the expected text make the whole value count, not just a part of it.
        EXPECT_NE(saved.find("\"V\"=\"" + c.saved + "\""), std::string::npos) << c.name << "\n" << saved;

        // A fresh host with nothing but the saved file, so the value found below can have come
        // from that file alone.
        FakeHost next;
        next.setFile(std::string("F:\\New") + kSaved, saved);
        RunRecord nextRun(next, "Vantrel.RUN");
        KeptSettings(next, "F:\\New", "C:\\Temp", nextRun).bringBack();
        EXPECT_EQ(next.find(kCurrentUser, kIdeKey)->values.at("V"), c.back) << c.name;
        EXPECT_TRUE(first.boxes.empty() && next.boxes.empty()) << c.name;
    }
}

TEST(KeptSettings, ARootWithDoubleByteCharactersIsFoundByWholeCharacters) {
    // 0x95 0x5C is one character whose second byte is a backslash's: it is never doubled.
    AnsiCodePage page = windows1252();
    // Turns these bytes of the Windows-1252 page into lead bytes, so that 95 takes the byte after
    // it into one character.
    for (int b = 0x81; b <= 0x9F; ++b) page.leadByte[b] = true;
    page.upperPair.resize(0x10000);
    // Every pair is its own capital, so a comparison without regard to letter case leaves
    // double-byte characters as they are.
    for (std::size_t i = 0; i < page.upperPair.size(); ++i) page.upperPair[i] = static_cast<std::uint16_t>(i);
    const std::string folder = "E:\\\x95\\Kit";
    FakeHost first;
    first.page = page;
    first.make(kCurrentUser, kIdeKey).values["V"] = folder + "\\Files\\Delphi7\\Bin";
    // The editor writes the character as it stands: the path's own backslashes doubled only.
    RunRecord firstRun(first, "Vantrel.RUN");
    KeptSettings kept(first, folder, "C:\\Temp", firstRun);
    kept.bringBack();
    kept.save();
    const std::string saved = first.files.at(folder + kSaved).bytes;
    // Code that went byte by byte would double the 5C within the character, and the root would
    // then not be found in the exported text.
    EXPECT_NE(saved.find("\"V\"=\"%VANTREL_IDE_ROOT%\\\\Bin\""), std::string::npos) << saved;

    FakeHost next;
    next.page = page;
    const std::string moved = "F:\\\x95\\New";
    next.setFile(moved + kSaved, saved);
    RunRecord nextRun(next, "Vantrel.RUN");
    KeptSettings(next, moved, "C:\\Temp", nextRun).bringBack();
    EXPECT_EQ(next.find(kCurrentUser, kIdeKey)->values.at("V"), moved + "\\Files\\Delphi7\\Bin");
}

TEST(KeptSettings, ASaveThatFailsLeavesTheOldSettingsWholeAndTheMachineBack) {
    struct Case {
        const char* name;
        std::function<void(Kit&)> fault;
        const char* reason;
    };
    // Each fault strikes the save at another point: writing the data, renaming the new file, or
    // creating anything in the folder. Only the start of the reason is compared below.
    const Case cases[] = {
        {"a full medium", [](Kit& m) { m.fullFolders.insert("E:\\Kit\\Settings"); }, "There is not enough space"},
        {"a rename that fails", [](Kit& m) { m.unrenamable.insert("E:\\Kit\\Settings\\registry_user.REG"); },
         "Access is denied"},
        {"a folder that cannot be written", [](Kit& m) { m.unwritableFolders.insert("E:\\Kit\\Settings"); },
         "Access is denied"},
    };
    for (const Case& c : cases) {
        Kit m;
        const std::string before = machine(m);
        m.runIde = [&](const std::string&) { return m.make(kCurrentUser, kLibrary).values["Plain"] = "one", true; };
        runCycle(m);
        // The first run saves without a fault, so there are old settings that the second, faulty
        // one could damage.
        const std::string old = m.saved();
        c.fault(m);
        m.runIde = [&](const std::string&) {
            // The first run's value was brought back, so the fault hits the save alone and not the
            // return of the settings.
            EXPECT_EQ(*m.library("Plain"), "one") << c.name;
            return m.make(kCurrentUser, kLibrary).values["Plain"] = "two", true;
        };
        runCycle(m);
        ASSERT_EQ(m.boxes.size(), 1u) << c.name;
        // `rfind` with position 0 asks whether the text begins with this; what follows the reason
        // is left open.
        EXPECT_EQ(m.boxes[0].rfind("Could not keep the IDE's settings in \"E:\\Kit\\Settings\": " + std::string(c.reason), 0),
                  0u)
            << m.boxes[0];
        EXPECT_EQ(m.saved(), old) << c.name;
        EXPECT_TRUE(m.findFiles("E:\\Kit\\Settings", "*.new").empty()) << c.name;
        EXPECT_EQ(machine(m), before) << c.name;  // the cleanup went on
        EXPECT_TRUE(m.workingFolders().empty()) << c.name;
    }
}

TEST(KeptSettings, AFileNamingAnotherKeyIsSetAsideAndTheRunGoesOnFromTheTemplate) {
    Kit m;
    // The first key would be acceptable by itself. One key outside the IDE's user key is enough to
    // refuse the file as a whole.
    m.setFile(std::string("E:\\Kit") + kSaved,
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0\\Library]\r\n\"Plain\"=\"x\"\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n\"Planted\"=\"evil.exe\"\r\n");
    const std::string planted = m.files.at(std::string("E:\\Kit") + kSaved).bytes;
    std::string seen;
    m.runIde = [&](const std::string&) { return seen = m.library("Search Path")->data, true; };
    runCycle(m);
    EXPECT_EQ(seen, "E:\\Kit\\Files\\Delphi7\\Lib");  // the template's
    // Not even the parent of the refused key was created, so nothing of it reached the registry.
    EXPECT_EQ(m.find(kLocalMachine, "SOFTWARE\\Microsoft"), nullptr);
    ASSERT_FALSE(m.boxes.empty());
    EXPECT_EQ(m.boxes[0], "The registry file \"E:\\Kit\\Settings\\registry_user.REG\" was not imported because it names "
                          "keys outside HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0 or is no REGEDIT4 file. It "
                          "has been renamed to \"E:\\Kit\\Settings\\registry_user.REG.rejected\".");
    // Set aside with its bytes unchanged, so the user can still look at what was refused.
    EXPECT_EQ(m.files.at("E:\\Kit\\Settings\\registry_user.REG.rejected").bytes, planted);
    EXPECT_EQ(m.boxes.size(), 1u);
    // This run's settings take the place of the ones set aside.
    EXPECT_NE(m.saved().find("\"Search Path\"=\"%VANTREL_IDE_ROOT%\\\\Lib\""), std::string::npos);
}

TEST(KeptSettings, WithTheSettingOffNothingIsKeptOrBroughtBack) {
    // The kit has a settings file but not the `keepsettings` entry: the file alone must not switch
    // the feature on.
    Kit m("E:\\Kit", false);
    m.setFile(std::string("E:\\Kit") + kSaved,
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0\\Library]\r\n\"Plain\"=\"x\"\r\n");
    const std::string kept = m.saved();
    std::optional<FakeValue> plain;
    m.runIde = [&](const std::string&) {
        // Copied before the next line overwrites the value in the registry.
        if (m.library("Plain")) plain = *m.library("Plain");
        return m.make(kCurrentUser, kLibrary).values["Plain"] = "changed", true;
    };
    runCycle(m);
    EXPECT_FALSE(plain);
    EXPECT_EQ(m.saved(), kept);
    // No registry editor command may even name the export that a save starts from, so the settings
    // are not exported and then thrown away.
    for (const std::string& line : m.commandLines) EXPECT_EQ(line.find("registry_user_export"), std::string::npos) << line;
    EXPECT_TRUE(m.boxes.empty());
}

TEST(KeptSettings, TheWorkOfAnInterruptedRunIsKeptAtTheNextStart) {
    Kit m;
    const std::string before = machine(m);
    // The return type has to be written out: a lambda that only throws is taken to return void and
    // would not fit a callback that returns bool.
    m.runIde = [&](const std::string&) -> bool {
        m.make(kCurrentUser, kLibrary).values["Plain"] = "work of the killed run";
        throw Crash{};
    };
    EXPECT_THROW(runCycle(m), Crash);
    // The run ended before its save, so at this point the session's work exists only in the
    // registry.
    EXPECT_FALSE(m.has(std::string("E:\\Kit") + kSaved));

    std::optional<FakeValue> plain;
    m.runIde = [&](const std::string&) {
        if (m.library("Plain")) plain = *m.library("Plain");
        return true;
    };
    runCycle(m);
    EXPECT_TRUE(m.boxes.empty());
    ASSERT_TRUE(plain);
    // The next start first saves what the killed run left in the user key and then brings it back,
    // so the IDE sees it again.
    EXPECT_EQ(*plain, "work of the killed run");
    // The key left over by the killed run must not be mistaken for this machine's own: after the
    // second run the machine is as it was before the first.
    EXPECT_EQ(machine(m), before);
}

TEST(KeptSettings, SettingsThatCouldNotBeBroughtBackAreNotOverwritten) {
    Kit m;
    m.runIde = [&](const std::string&) { return m.make(kCurrentUser, kLibrary).values["Plain"] = "mine", true; };
    runCycle(m);
    const std::string kept = m.saved();
    // The registry editor seems to run but writes nothing for this file. The launcher can notice
    // that only by looking in the registry, not by the command's outcome.
    m.regeditIgnores = [](const std::string& line) { return line.find("registry_user_settings") != std::string::npos; };
    // This session began without the kept settings. Saving it would replace them with the
    // template's plus one change, so "lost?" is given up and "mine" stays.
    m.runIde = [&](const std::string&) { return m.make(kCurrentUser, kLibrary).values["Plain"] = "lost?", true; };
    runCycle(m);
    EXPECT_EQ(m.boxes, std::vector<std::string>{
                           "Could not bring back the IDE's settings kept in \"E:\\Kit\\Settings\\registry_user.REG\": the "
                           "registry editor did not write them into the registry. The IDE starts without them; they "
                           "stay as they are in the launcher folder."});
    EXPECT_EQ(m.saved(), kept);
}

// The kit's settings are replaced only by a user key that held them: never by this
// machine's own key, nor by what a run left that never brought them back.
TEST(KeptSettings, OnlyAUserKeyThatHeldTheKitsSettingsReplacesThem) {
    const std::string kept = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0\\Library]\r\n"
                             "\"Plain\"=\"mine\"\r\n; end of the kept settings\r\n";
    // Lets a test report the end of the Windows session at a moment of its choosing. `ending` is a
    // reference, so a box callback can change it while the cycle is running.
    struct EndingWindow : FakeWindow {
        EndingWindow(std::vector<std::string>& events, const bool& ending) : FakeWindow(events), ending(ending) {}
        bool terminationRequested() const override { return ending || FakeWindow::terminationRequested(); }
        const bool& ending;
    };
    struct Case {
        const char* name;
        std::function<void(Kit&)> arrange;
        std::function<void(Kit&)> run;
    };
    const Case cases[] = {
        {"a session end while a box is open before they are brought back",
         [](Kit& m) { m.iniSections["General"].erase("rootdir"); },
         [](Kit& m) {
             // Without a rootdir the launcher shows a box, and the session's end is reported from
             // then on, before the kept settings have reached the registry.
             bool ending = false;
             m.onBox = [&](const std::string&) { ending = true; };
             EndingWindow window(m.events, ending);
             LaunchCycle(m, window).run();
         }},
        {"killed while a box is open before they are brought back, then started again",
         [](Kit& m) { m.iniSections["General"].erase("rootdir"); },
         [](Kit& m) {
             // The run is killed at that same box. The second start has its rootdir again and
             // finds what the first left behind, with this machine's own key still possibly in
             // place.
             m.onBox = [](const std::string&) { throw Crash{}; };
             EXPECT_THROW(runCycle(m), Crash);
             m.onBox = nullptr;
             m.iniSections["General"]["rootdir"] = "xx\\Program Files\\Borland\\Delphi7";
             runCycle(m);
         }},
        {"a user key restore that wrote nothing, then the next start",
         [](Kit&) {},
         [](Kit& m) {
             // Ignores the command that puts this machine's own user key back. The next start then
             // finds the run unfinished and has to complete the restore without taking the wrong
             // key for the kit's settings.
             m.regeditIgnores = [](const std::string& l) { return l.find("registry_user_bak.REG\"") != std::string::npos; };
             runCycle(m);
             m.regeditIgnores = nullptr;
             m.runIde = [](const std::string&) { return true; };
             runCycle(m);
         }},
    };
    for (const Case& c : cases) {
        Kit m;
        m.make(kCurrentUser, kIdeKey).values["Owner"] = "this machine's own";
        m.setFile(std::string("E:\\Kit") + kSaved, kept);
        c.arrange(m);
        m.runIde = [&](const std::string&) { return m.make(kCurrentUser, kLibrary).values["Plain"] = "work", true; };
        c.run(m);
        const std::string saved = m.saved();
        EXPECT_EQ(saved.find("this machine's own"), std::string::npos) << c.name << "\n" << saved;
        // The search stops at the opening quote, so either "mine" or "work" will do: a save is
        // allowed, but only one that holds the kit's settings.
        EXPECT_NE(saved.find("\"Plain\"=\""), std::string::npos) << c.name << "\n" << saved;
        // The runs that were cut short count too: no record may be left that a later start would
        // act on again.
        EXPECT_FALSE(m.runsRecorded()) << c.name;
    }
}

TEST(KeptSettings, TheFirstRunKeepsTheTemplatesSettingsNotThisMachines) {
    Kit m;
    m.make(kCurrentUser, kIdeKey).values["Owner"] = "this machine's own";
    const std::string before = machine(m);
    std::optional<FakeValue> seen;
    m.runIde = [&](const std::string&) {
        // Asks `count` first because `at` would throw in the expected case, where the IDE does not
        // see the value.
        if (m.find(kCurrentUser, kIdeKey)->values.count("Owner")) seen = m.find(kCurrentUser, kIdeKey)->values.at("Owner");
        return true;
    };
    runCycle(m);
    EXPECT_FALSE(seen);
    // `saved()` throws if there is no file, so this also shows that the first run did save
    // something.
    EXPECT_EQ(m.saved().find("this machine's own"), std::string::npos);
    EXPECT_EQ(machine(m), before);  // and it is back afterwards
}

TEST(KeptSettings, EachSaveWritesAFileOfItsOwnAndPutsItInPlaceInOneStep) {
    // Another machine on the same share saves at the same moment: it renames its own file into
    // place just before ours goes there, or has only written its file. Either way ours is whole
    // in place, neither file is touched by the other, and this launcher says nothing.
    for (bool otherRenamedFirst : {true, false}) {
        SCOPED_TRACE(otherRenamedFirst ? "the other's rename first" : "the other's file still new");
        Kit m;
        // The new file's name differs between launchers, so two that save to one folder at the
        // same moment do not write into the same file.
        const std::string ours = "E:\\Kit\\Settings\\registry_user.REG.PC-1.4242.new";
        const std::string theirs = "E:\\Kit\\Settings\\registry_user.REG.PC-2.77.new";
        const std::string theirSettings = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0]\r\n"
                                          "\"Machine\"=\"PC-2\"\r\n; end of the kept settings\r\n";
        m.runIde = [&](const std::string&) { return m.make(kCurrentUser, kIdeKey).values["Machine"] = "PC-1", true; };
        // Acts just before our new file is renamed, when a clash with another launcher matters
        // most. Other renames are let through untouched.
        m.beforeRename = [&](const std::string& from) {
            if (from != ours) return;
            m.setFile(theirs, theirSettings);
            if (otherRenamedFirst) m.files["E:\\Kit" + std::string(kSaved)] = m.files[theirs], m.files.erase(theirs);
        };
        runCycle(m);
        // One rename straight onto the kept file's name, with no step in between at which the
        // folder would have no settings.
        EXPECT_EQ(m.eventsStartingWith("rename " + ours), std::vector<std::string>{"rename " + ours + " -> E:\\Kit" + kSaved});
        // Ours was renamed last, so it replaces the other machine's file as a whole; nothing is
        // merged.
        EXPECT_NE(m.saved().find("\"Machine\"=\"PC-1\""), std::string::npos);
        EXPECT_TRUE(m.boxes.empty());
        EXPECT_FALSE(m.has(ours));
        EXPECT_EQ(m.has(theirs), !otherRenamedFirst);  // theirs, for the other machine to rename
    }
}

TEST(KeptSettings, NewFilesLeftByInterruptedSavesNeverHideTheKeptOnesAndGoOnceStale) {
    const std::string stale = "E:\\Kit\\Settings\\registry_user.REG.PC-9.1.new";
    const std::string fresh = "E:\\Kit\\Settings\\registry_user.REG.PC-2.77.new";
    Kit m;
    // The % is filled in separately for each of the three files, which makes it possible to tell
    // by the value which one was read.
    const std::string whole = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0\\Library]\r\n"
                              "\"Plain\"=\"%\"\r\n; end of the kept settings\r\n";
    m.setFile("E:\\Kit" + std::string(kSaved), filledIn(whole, "%", "kept"));
    m.setFile(fresh, filledIn(whole, "%", "a newer save that never reached its rename"));
    m.setFile(stale, filledIn(whole, "%", "long ago"));
    // Two days back: 172,800 seconds at ten million ticks a second.
    m.files[stale].written = m.clock - 2 * 24 * 60 * 60 * 10'000'000ull;
    std::optional<FakeValue> seen;
    m.runIde = [&](const std::string&) {
        seen = *m.library("Plain");
        return true;
    };
    runCycle(m);
    // The fresh new file is whole and holds a newer save, yet the file under the kept name wins as
    // long as there is one.
    EXPECT_EQ(*seen, "kept");
    EXPECT_FALSE(m.has(stale));
    EXPECT_TRUE(m.has(fresh));  // may be a save in progress on another machine
    EXPECT_TRUE(m.boxes.empty());
}

TEST(KeptSettings, TheFolderAtADrivesRootIsNamedWithOneSeparator) {
    Kit m("M:\\");
    // The constructor adds "\Vantrel.exe" to the folder, which for "M:\" would give two
    // separators, so the path is set again here.
    m.modulePath = "M:\\Vantrel.exe";
    runCycle(m);
    // The fault is laid on the path with two separators, while the box is expected to show it with
    // one: only the message is tidied.
    m.unwritableFolders.insert("M:\\\\Settings");
    // Only the boxes of the second run are to be counted.
    m.boxes.clear();
    runCycle(m);
    ASSERT_EQ(m.boxes.size(), 1u);
    EXPECT_EQ(m.boxes[0].rfind("Could not keep the IDE's settings in \"M:\\Settings\": Access is denied", 0), 0u)
        << m.boxes[0];
}

TEST(KeptSettings, ANewFileLeftWholeByAnInterruptedRenameIsTaken) {
    for (bool whole : {true, false}) {
        Kit m;
        // The closing line is what marks a file as completely written. Without it the file may
        // have been cut off in the middle.
        const std::string next = std::string("\"Plain\"=\"from the new file\"\r\n") + (whole ? "; end of the kept settings\r\n" : "");
        m.setFile(std::string("E:\\Kit") + kSaved + ".new",
                  "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0\\Library]\r\n" + next);
        std::optional<FakeValue> seen;
        m.runIde = [&](const std::string&) {
            if (m.library("Plain")) seen = *m.library("Plain");
            return true;
        };
        runCycle(m);
        // With no file under the kept name, a whole new file is taken in its place. One that is
        // cut off is passed over, and without a box.
        EXPECT_EQ(seen.has_value(), whole);
        if (whole) {
            EXPECT_EQ(*seen, "from the new file");
        }
        EXPECT_TRUE(m.boxes.empty());
    }
}

TEST(KeptSettings, ANewFileRenamedIntoPlaceByItsMachineWhileThisOneLooksIsReadUnderItsName) {
    // Another machine on the share renames its new file into place just as this launcher,
    // having found no kept settings but that file, goes to open it.
    Kit m;
    const std::string theirs = "E:\\Kit\\Settings\\registry_user.REG.PC-2.77.new";
    m.setFile(theirs, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0\\Library]\r\n"
                      "\"Plain\"=\"from PC-2\"\r\n; end of the kept settings\r\n");
    // Acts at the moment the launcher is about to open the file it has found. The file moves to
    // the kept name, so the launcher has to look there again instead of going on without settings.
    // The `has` check keeps the move from happening twice.
    m.beforeHold = [&](const std::string& path) {
        if (path == theirs && m.has(theirs)) m.files["E:\\Kit" + std::string(kSaved)] = m.files[theirs], m.files.erase(theirs);
    };
    std::optional<FakeValue> seen;
    m.runIde = [&](const std::string&) {
        if (m.library("Plain")) seen = *m.library("Plain");
        return true;
    };
    runCycle(m);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, "from PC-2");
    EXPECT_TRUE(m.boxes.empty()) << m.boxes[0];
}

TEST(KeptSettings, AKilledRunsSettingsGoIntoItsOwnKitNeverIntoAnother) {
    Kit m;
    const std::string before = machine(m);
    // Ends the first kit's run with its changes still in the user key and its record still in the
    // registry.
    m.runIde = [&](const std::string&) -> bool {
        m.make(kCurrentUser, kLibrary).values["Plain"] = "the first kit's session";
        throw Crash{};
    };
    EXPECT_THROW(runCycle(m), Crash);
    // Started next from another kit that keeps settings too, at another place.
    Kit other("F:\\Other Kit");
    // Only the launcher's place and files are taken over from `other`. The registry stays that of
    // `m`, so the second kit starts on the machine where the first was killed.
    m.modulePath = other.modulePath;
    m.launcherCommandLine = other.launcherCommandLine;
    for (const auto& [path, file] : other.files) m.files[path] = file;
    m.runIde = [&](const std::string&) { return true; };
    runCycle(m);
    EXPECT_TRUE(m.boxes.empty()) << m.boxes[0];
    EXPECT_FALSE(m.has(std::string("E:\\Kit") + kSaved));  // nothing was saved into the first either
    ASSERT_TRUE(m.has(std::string("F:\\Other Kit") + kSaved));
    // The second kit saves its own session; the first kit's leftover key must not be passed off as
    // that.
    EXPECT_EQ(m.files.at(std::string("F:\\Other Kit") + kSaved).bytes.find("the first kit's session"), std::string::npos);
    // Even a start from another kit completes the killed run's cleanup and puts this machine's
    // keys back.
    EXPECT_EQ(machine(m), before);
    EXPECT_FALSE(m.runsRecorded());
}

TEST(KeptSettings, ARenameThatAnotherProgramHoldsUpIsTriedAgainForAFewSeconds) {
    struct Case {
        int busy;        // renames that fail as if a virus scanner held the file
        bool saved;
    };
    // The limit is 30 tries with a pause between them: after 29 failures the last try succeeds,
    // after 30 there is none left.
    for (const Case c : {Case{3, true}, Case{29, true}, Case{30, false}}) {
        SCOPED_TRACE(c.busy);
        Kit m;
        m.runIde = [&](const std::string&) { return m.make(kCurrentUser, kLibrary).values["Plain"] = "kept", true; };
        m.beforeRename = [&](const std::string& from) {
            // Sets the count once, before the first try. Without the check on `slept` it would be
            // filled up again whenever it ran down to 0, and no save could succeed.
            if (from.find(".new") != std::string::npos && m.busyRenames == 0 && m.slept == 0) m.busyRenames = c.busy;
        };
        runCycle(m);
        EXPECT_EQ(m.has(std::string("E:\\Kit") + kSaved), c.saved);
        EXPECT_EQ(m.boxes.size(), c.saved ? 0u : 1u);
        if (!c.saved) {
            EXPECT_EQ(m.boxes[0].rfind("Could not keep the IDE's settings in \"E:\\Kit\\Settings\": The process cannot "
                                       "access the file",
                                       0),
                      0u)
                << m.boxes[0];
        }
        // 100 for each pause. Three failures make 300, and both 29 and 30 make 2900, since no
        // pause follows the last try.
        EXPECT_EQ(m.slept, 100u * static_cast<unsigned>(c.saved ? c.busy : 29));
    }
}
