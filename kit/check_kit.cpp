#include "kit/check_kit.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "kit/kit_paths.h"
#include "staging/ascii_case.h"
#include "staging/configuration.h"
#include "staging/locations.h"
#include "staging/message_text.h"
#include "staging/registration/registration_keys.h"
#include "staging/registration/self_registering.h"
#include "staging/keys/ide_key.h"
#include "staging/registry_files/registry_file_reader.h"
#include "staging/relocation/template_decoder.h"
#include "staging/relocation/template_stream.h"
#include "staging/system_files/system_files.h"

namespace vantrel {

namespace {

// What rootdir must say, for the lines that ask for it.
constexpr char kRootdirMeaning[] =
    "the folder the IDE stood in when registry.REG was exported, with xx for its drive "
    "(such as rootdir=xx\\Program Files\\Borland\\Delphi7)";

// Outside keys named one by one; the rest are counted, so a template made of nothing else
// still gives a readable report.
constexpr std::size_t kListedKeys = 10;

// A progress line after this many bytes of the template.
constexpr std::uint64_t kProgressStep = 8u << 20;

// The longest path the 8-bit functions open: MAX_PATH less its closing zero.
constexpr std::size_t kLongestPath = 259;

// The kit maker runs without elevation: it learns under the user's own root.
constexpr char kKitRegistrationScratch[] = "Software\\Vantrel registration scratch";

bool underIdeKey(std::string_view name) {
    for (const char* root : {kLocalMachineName, kCurrentUserName})
        if (withinNoCase(name, ideKeyUnder(root))) return true;
    return false;
}

// The key lines outside the IDE's keys: the first few by name, with how many of their
// subkeys follow, and a count of the rest. Memory stays bounded whatever the template holds.
class OutsideKeys : public RegistryFileReader::Visitor {
public:
    struct Listed {
        std::string name;
        bool deletion;
        std::uint64_t subkeys = 0;
    };

    void key(std::string_view name, bool deletion) override {
        if (underIdeKey(name)) return;
        for (Listed& l : listed_) {
            if (l.deletion != deletion || !withinNoCase(name, l.name)) continue;
            if (name.size() != l.name.size()) ++l.subkeys;  // else the same key again
            return;
        }
        if (listed_.size() < kListedKeys)
            listed_.push_back({std::string(name), deletion});
        else
            ++rest_;
    }
    void value(std::string_view, std::string_view, bool) override {}
    void unreadable() override { ++unreadable_; }

    const std::vector<Listed>& listed() const { return listed_; }
    std::uint64_t rest() const { return rest_; }
    std::uint64_t unreadableLines() const { return unreadable_; }

private:
    std::vector<Listed> listed_;
    std::uint64_t rest_ = 0;
    std::uint64_t unreadable_ = 0;
};

// Passes the template's bytes on to the relocation's search and hands each piece to the
// key reader on the way, so the file is read once.
class Tee : public ByteSource {
public:
    Tee(ByteSource& in, RegistryFileReader& reader, KitReport& report)
        : in_(in), reader_(reader), report_(report) {}

    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t n = in_.read(buffer, size);
        if (n > 0 && reading_) reading_ = reader_.feed(buffer, n);
        total_ += n;
        if (total_ / kProgressStep != (total_ - n) / kProgressStep)
            report_.progress("Reading registry.REG: " + std::to_string(total_ >> 20) + " MB");
        return n;
    }
    bool failed() const override { return in_.failed(); }
    std::string failureReason() const override { return in_.failureReason(); }

    // The rest of the file for the key reader alone, once the search has what it needs.
    bool drain() {
        std::array<char, 16384> buffer;
        while (reading_ && read(buffer.data(), buffer.size()) > 0) {}
        reader_.finish();
        return !failed();
    }

private:
    ByteSource& in_;
    RegistryFileReader& reader_;
    KitReport& report_;
    bool reading_ = true;
    std::uint64_t total_ = 0;
};

// The relocation itself, told to put a zero byte where it replaces: the template is read
// only up to its first zero byte, so a zero in the output means the search text occurs,
// found by the very matching the launcher uses. Refusing the write ends the stream early.
class OccurrenceSink : public ByteSink {
public:
    bool write(const char* data, std::size_t size) override {
        found_ = found_ || std::string_view(data, size).find('\0') != std::string_view::npos;
        return !found_;
    }
    bool flushToMedium() override { return true; }
    bool close() override { return true; }
    std::string failureReason() const override { return {}; }
    bool found() const { return found_; }

private:
    bool found_ = false;
};

class KitCheck {
public:
    KitCheck(Host& host, FileSystem& files, KitReport& report, const KitFolder& folder)
        : host_(host), files_(files), report_(report), folder_(folder) {}

    bool run() {
        if (!folder_.ansiExact) {
            // Every path below would be read through the 8-bit functions, so nothing else
            // can be told about such a folder.
            problem(folder_.utf8 + " has a path this Windows' 8-bit code page cannot write, and the "
                    "launcher refuses to run there: move the folder to a path without such "
                    "letters, then check it again.");
            return summary();
        }
        if (!host_.fileExists(path("\\Vantrel.exe")))
            problem("Vantrel.exe is missing: copy the launcher into " + folder_.utf8 + ".");
        const Configuration config = configuration();
        checkTemplate(config.rootdir);
        if (!host_.fileExists(path("\\Files\\Delphi7\\Bin\\delphi32.exe")))
            problem("Files\\Delphi7\\Bin\\delphi32.exe is missing: copy the IDE's folder into Files\\Delphi7.");
        checkSystemFiles(config.ispebuild);
        checkRegistrations();
        checkPathLengths();
        if (config.keepSettings) {
            if (host_.fileExists(path("\\Settings\\registry_user.REG")))
                warning("keepsettings is on: the IDE starts from the settings kept in "
                        "Settings\\registry_user.REG and keeps its changes there after each run.");
            else
                warning("keepsettings is on: the IDE starts from registry.REG's user key and keeps "
                        "its settings in Settings\\registry_user.REG after the first run.");
        }
        return summary();
    }

private:
    std::string path(const char* suffix) const { return folder_.ansi + suffix; }
    void problem(const std::string& text) {
        ++problems_;
        report_.problem(text);
    }
    void warning(const std::string& text) { report_.warning(text); }

    bool summary() {
        if (problems_ == 0)
            report_.line(folder_.utf8 + " can run.");
        else
            report_.line(folder_.utf8 + " cannot run: " + std::to_string(problems_) +
                         (problems_ == 1 ? " problem." : " problems."));
        return problems_ == 0;
    }

    Configuration configuration() {
        if (!host_.fileExists(path("\\info.ini"))) {
            problem(std::string("info.ini is missing: write one whose section [General] sets rootdir to ") +
                    kRootdirMeaning + ".");
            return {};
        }
        Configuration config = readConfiguration(host_, folder_.ansi);
        if (config.rootdir.empty()) problem(std::string("info.ini has no rootdir in section [General]: set it to ") + kRootdirMeaning + ".");
        if (config.ispebuild)
            warning("ispebuild is on: no run-time files are copied into the system folder, so every "
                    "machine the kit runs on must have them already.");
        return config;
    }

    void checkTemplate(const std::string& rootdir) {
        std::string reason;
        std::unique_ptr<ByteSource> file = host_.openForReading(path("\\registry.REG"), reason);
        if (!file) {
            if (!host_.fileExists(path("\\registry.REG")))
                problem("registry.REG is missing: export the IDE's registry keys into it as REGEDIT4.");
            else
                unreadableTemplate(reason);
            return;
        }
        const ByteSource& raw = *file;
        TemplateDecoder text(std::move(file), host_);
        if (text.format() == TemplateFormat::Neither) {
            if (raw.failed())
                unreadableTemplate(raw.failureReason());
            else
                problem("registry.REG is neither REGEDIT4 nor the registry editor's Unicode format: export "
                        "the IDE's keys into it again in one of them.");
            return;
        }

        OutsideKeys outside;
        RegistryFileReader reader(outside, host_.codePage());
        Tee tee(text, reader, report_);
        const std::string drive = drivePart(host_.windowsDirectory());
        OccurrenceSink occurrences;
        bool readable = true;
        if (!rootdir.empty()) {
            const std::string search = searchText(rootdir, drive, host_.codePage());
            readable = relocateStream(tee, occurrences, search, std::string_view("\0", 1), host_.codePage()) !=
                       StreamOutcome::ReadFailed;
        }
        readable = tee.drain() && readable;
        if (!readable) {
            if (raw.failed())
                unreadableTemplate(raw.failureReason());
            else
                problem("registry.REG cannot be read as the launcher reads it: " + text.failureReason() +
                        "; correct it there.");
            return;
        }

        for (const OutsideKeys::Listed& key : outside.listed()) {
            const std::string name = host_.utf8FromAnsi(key.name) +
                                     (key.subkeys == 0 ? ""
                                      : " (and " + std::to_string(key.subkeys) +
                                            (key.subkeys == 1 ? " subkey)" : " subkeys)"));
            if (key.deletion)
                problem("registry.REG deletes " + name + ", outside the IDE's keys: it would be gone for good "
                        "on every machine the kit runs on, as only the IDE's keys are backed up and put back. "
                        "Remove it from registry.REG.");
            else
                problem("registry.REG writes " + name + ", outside the IDE's keys: it would stay behind "
                        "on every machine the kit runs on, as only the IDE's keys are backed up and put back. "
                        "Remove it from registry.REG.");
        }
        if (outside.rest() > 0)
            problem("registry.REG has " + std::to_string(outside.rest()) +
                    " more key lines outside the IDE's keys: remove them too.");
        if (outside.unreadableLines() > 0)
            warning("registry.REG has " + std::to_string(outside.unreadableLines()) +
                    " lines too long to read; keys among them were not checked.");

        if (!rootdir.empty() && !occurrences.found())
            problem("rootdir " + host_.utf8FromAnsi(rootdir) + " (on this machine " +
                    host_.utf8FromAnsi(filledIn(rootdir, "xx", drive)) +
                    ") occurs nowhere in registry.REG in any letter case, so nothing in it would be "
                    "moved to the kit's IDE folder: set rootdir in info.ini to " + kRootdirMeaning + ".");
    }

    void unreadableTemplate(const std::string& reason) {
        problem("registry.REG cannot be read (" + reason + "): make it readable.");
    }

    void checkSystemFiles(bool ispebuild) {
        if (ispebuild) return;
        std::string missing;
        int count = 0;
        for (const char* name : kSystemFileNames)
            if (!host_.fileExists(folder_.ansi + "\\dlls_etc\\" + name)) {
                missing += (missing.empty() ? "" : ", ") + std::string(name);
                ++count;
            }
        const char* them = count == 1 ? "it" : "them";
        if (count > 0)
            problem("dlls_etc lacks " + missing + ": copy " + them + " into dlls_etc, or set ispebuild=1 in "
                    "info.ini if every machine the kit runs on has " + them + " already.");
    }

    // The launcher puts the debugger library's registration back only when it can learn what that
    // registration writes, and registers the kit's other COM servers (the run-time files that
    // register themselves) only from what it learned: all learned the same way here, in one go,
    // in this user's scratch key, in a process of the kit maker's own.
    void checkRegistrations() {
        std::vector<std::string> libraries, names;
        for (const char* name : kSystemFileNames) {
            const std::string library = path("\\dlls_etc\\") + name;
            if (!host_.fileExists(library)) continue;
            std::string reason;
            std::unique_ptr<ByteSource> file = name == kSystemFileNames[0] ? nullptr : host_.openForReading(library, reason);
            if (name != kSystemFileNames[0] && !(file && exportsDllRegisterServer(*file))) continue;
            libraries.push_back(library);
            names.push_back(name);
        }
        if (libraries.empty()) return;
        std::string servers, unlearned;
        const std::vector<RegistrationKeys> learned =
            learnRegistrations(host_, libraries, kCurrentUser, kKitRegistrationScratch);
        for (std::size_t i = 0; i < libraries.size(); ++i) {
            if (names[i] == kSystemFileNames[0]) {
                if (!learned[i].failure.empty())
                    warning(std::string("dlls_etc\\") + kSystemFileNames[0] + ": Vantrel cannot learn what registering "
                            "it writes (" + learned[i].failure + "), so its registration will stay on every machine "
                            "the kit runs on.");
                continue;
            }
            servers += (servers.empty() ? "" : ", ") + names[i];
            if (!learned[i].failure.empty())
                unlearned += (unlearned.empty() ? "" : ", ") + names[i] + " (" + learned[i].failure + ")";
        }
        if (!servers.empty())
            report_.line("COM servers in dlls_etc, registered for each run on a machine that lacks them: " + servers + ".");
        if (!unlearned.empty())
            warning("dlls_etc: Vantrel cannot learn what registering these COM servers writes: " + unlearned +
                    ". The launcher copies them but does not register them, so the IDE may not find the controls and "
                    "type libraries in them.");
    }

    // The launcher and the IDE open the kit's files through the 8-bit functions, which take a
    // path of at most 259 characters (MAX_PATH, with its closing zero).
    void checkPathLengths() {
        PathLengths lengths;
        measure(folder_.utf8, lengths);
        const auto& [tooLong, longest, longestPath] = lengths;
        if (tooLong == 0) return;
        warning(longestPath + " is " + std::to_string(longest) + " characters long" +
                (tooLong > 1 ? ", the longest of " + std::to_string(tooLong) + " such paths in the kit" : "") +
                ": the launcher's and the IDE's 8-bit functions cannot open a path longer than " +
                std::to_string(kLongestPath) + " characters. Move the kit to a shorter folder, or shorten the "
                "names in it.");
    }

    struct PathLengths {
        std::size_t tooLong = 0, longest = 0;
        std::string longestPath;
    };

    // Every path below `folder`, measured as Windows counts it. A folder that cannot be listed
    // (one whose own path is too long, on some systems) is passed over: its own path was measured
    // as its parent listed it.
    void measure(const std::string& folder, PathLengths& lengths) {
        std::vector<FolderEntry> entries;
        std::string reason;
        if (!files_.list(folder, entries, reason)) return;
        for (const FolderEntry& entry : entries) {
            const std::string path = joinPath(folder, entry.name);
            if (const std::size_t length = utf16Length(path); length > kLongestPath) {
                ++lengths.tooLong;
                if (length > lengths.longest) lengths.longest = length, lengths.longestPath = path;
            }
            if (entry.folder && !entry.link) measure(path, lengths);
        }
    }

    Host& host_;
    FileSystem& files_;
    KitReport& report_;
    const KitFolder& folder_;
    int problems_ = 0;
};

}  // namespace

bool checkKit(Host& host, FileSystem& files, KitReport& report, const KitFolder& folder) {
    return KitCheck(host, files, report, folder).run();
}

}  // namespace vantrel
