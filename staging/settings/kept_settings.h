#pragma once
// The IDE's own settings (its user key) kept in the launcher folder from one run to the
// next, free of where the folder stood, so that they come back wherever it is next:
// another drive letter, another path, another machine.
#include <string>

#include "host/host.h"
#include "staging/record/run_record.h"

namespace vantrel {

class KeptSettings {
public:
    // The files it writes on the way go into `workingFolder`; `record` is this run's.
    KeptSettings(Host& host, const std::string& launcherFolder, const std::string& workingFolder, RunRecord& record);

    // After the template's import: the user key becomes what the IDE left last time. From
    // then on the user key is the kit's, and the run's record says so, naming the kit.
    void bringBack();
    // Before the user key is removed: its contents replace the kept settings, whole or
    // not at all; only when bringBack() made the user key the kit's, so that neither
    // settings it could not bring back nor this machine's own key ever take their place.
    void save();
    // At the start, before the backup of an interrupted run is imported: saves the user key as
    // that run left it, when that run's record says it held the settings of this very kit and
    // `keep` is still on. Never into another kit: those settings are not its own.
    void saveInterrupted(RunRecord& interrupted, bool keep);

private:
    void warnNotSaved(const std::string& reason);
    void notBroughtBack(const std::string& file, const std::string& reason);
    // The newest new file that was written whole, in full; empty for none.
    std::string newestWholeNewFile();
    void removeStaleNewFiles();

    void writeSettings();
    void settingsInUse();
    void settingsPutAway();

    // Unknown until bringBack() has run; Ours once the user key holds the kit's settings
    // (or, with none kept yet, the template's alone).
    enum class Kept { Unknown, Ours, NotBroughtBack };

    Host& host_;
    std::string userKey_;    // HKEY_CURRENT_USER\...: all a kept settings file may name
    std::string root_;       // this run's IDE root as a registry file writes it
    std::string folder_;     // Settings\ in the launcher folder
    std::string saved_;      // the kept settings
    std::string next_;       // the new ones, until they are whole on the medium: this process's own name
    std::string export_;     // the user key as regedit.exe writes it, in the working folder
    std::string relocated_;  // the kept settings for this run's place, in the working folder
    std::string launcherFolder_;
    RunRecord& record_;      // its mark: the user key holds the kit's settings
    Kept kept_ = Kept::Unknown;
};

}  // namespace vantrel
