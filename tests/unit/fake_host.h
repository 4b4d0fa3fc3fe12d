#pragma once
// A scripted machine for the launch logic: files, registry, environment, programs and
// message boxes in memory. Everything that changes the machine or talks to the user is
// written to `events`, in order, so tests can check both the order of the phases and
// the state the machine is left in.
#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/launcher_window.h"

namespace vantrel::testing {

inline std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Case-insensitive, as the file system, the registry and the environment compare names.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const { return lower(a) < lower(b); }
};

constexpr std::uint32_t kRegSz = 1, kRegBinary = 3, kRegDword = 4;

// A value's type and bytes. Plain text stands for a string value stored with its closing
// zero, as regedit.exe imports one; typed bytes are stored exactly as given.
struct FakeValue {
    std::uint32_t type = kRegSz;
    std::string data;
    bool zeroAdded = true;
    bool ansiExact = true;  // false: a name or text the code page cannot write
    FakeValue() = default;
    FakeValue(std::string text) : data(std::move(text)) {}
    FakeValue(const char* text) : data(text) {}
    FakeValue(std::uint32_t t, std::string bytes) : type(t), data(std::move(bytes)), zeroAdded(false) {}
    bool operator==(const FakeValue&) const = default;
    friend bool operator==(const FakeValue& v, const std::string& text) { return v.type == kRegSz && v.data == text; }
    friend bool operator==(const FakeValue& v, const char* text) { return v == std::string(text); }
};

struct RegistryNode {
    std::map<std::string, FakeValue, NoCase> values;
    std::map<std::string, RegistryNode, NoCase> children;
    bool locked = false;  // cannot be opened with full access
    bool administratorsOnly = false;  // its access list lets in the Administrators and SYSTEM alone
    bool unreadableNames = false;  // enumeration of its subkeys fails
};

// A file's bytes handed out at most `piece` bytes a read, as a file may give them.
struct StringSource : ByteSource {
    explicit StringSource(std::string b, std::size_t piece = std::string::npos) : bytes(std::move(b)), piece(piece) {}
    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, piece, bytes.size() - at});
        std::copy_n(bytes.data() + at, n, buffer);
        at += n;
        return n;
    }
    bool failed() const override { return false; }
    std::string failureReason() const override { return {}; }
    std::string bytes;
    std::size_t piece;
    std::size_t at = 0;
};

struct FakeFile {
    std::string bytes;
    bool readOnly = false;
    std::uint64_t written = 0;  // the fake clock's time of its last writing
};

class FakeHost : public Host {
public:
    // The machine.
    std::map<std::string, std::string, NoCase> environment{{"temp", "C:\\Temp"}, {"windir", "C:\\WINDOWS"}};
    std::string windowsDir = "C:\\WINDOWS";
    std::string computer = "PC-1";
    std::uint32_t pid = 4242;
    // File times count 100 ns from 1601; a new file is written now.
    std::uint64_t clock = 134000000000000000ull;
    std::string systemDir = "C:\\WINDOWS\\system32";
    std::string modulePath = "E:\\Kit\\Vantrel.exe";
    std::string launcherCommandLine = "\"E:\\Kit\\Vantrel.exe\"";
    // Places whose wide name the ANSI code page cannot write: "module" or a variable's
    // name, mapped to the name as Windows shows it (UTF-8).
    std::map<std::string, std::string, NoCase> unnameable;
    bool noRandom = false;
    AnsiCodePage page = windows1252();
    // UTF-16 into the ANSI code page: Windows-1252 unless a test puts another page here.
    std::function<bool(std::u16string_view, std::string&)> wideToAnsi = windows1252FromWide;
    std::map<std::string, FakeFile, NoCase> files;
    std::set<std::string, NoCase> unwritableFolders;   // copies and new files there fail
    std::set<std::string, NoCase> folders;              // folders made by createFolder or createPrivateFolder
    // What holdFolder tells of a folder; by default what a private folder of the launcher's is.
    std::map<std::string, FolderFacts, NoCase> folderFacts;
    std::function<void(FolderFacts&)> privateFolderFacts;  // what a new private folder turns out to be
    std::string lastPrivateFolder;                         // the last one made
    std::multiset<std::string, NoCase> heldFolders;
    std::string user = "S-1-5-21-1000-2000-3000-1001";  // this process's user
    int busyRenames = 0;        // renames that fail as if another program held the file, first
    std::uint32_t slept = 0;    // milliseconds the launcher waited, in all
    std::set<std::string, NoCase> fullFolders;          // writes there fail: the medium is full
    std::set<std::string, NoCase> unrenamable;          // renames to these names fail
    std::set<std::string, NoCase> unreadableFiles;
    std::set<std::string, NoCase> undeletableFiles;  // held open by some other program
    std::multiset<std::string, NoCase> held;           // files the launcher holds open
    std::multiset<std::string, NoCase> heldForWriting;  // of those, the ones it may still write
    std::set<std::string, NoCase> unwritableValues;  // registry values of these names cannot be written
    std::map<std::string, std::map<std::string, std::string, NoCase>, NoCase> iniSections;  // of info.ini
    RegistryNode localMachine, currentUser, users;
    // 64-bit Windows: HKEY_LOCAL_MACHINE as 64-bit programs see it.
    bool otherView = false;
    RegistryNode localMachineOther;
    bool administrator = true;
    // What the system tells of the launcher's lock in each place; where none is scripted, one is
    // made. `locksHeld` counts the holds of each.
    std::map<LockPlace, LockFacts> lockObjects;
    std::map<LockPlace, int> locksHeld;

    // Registering the debugger library: what its DllRegisterServer writes, as full key names
    // through the root it writes to (HKEY_CLASSES_ROOT\..., HKEY_LOCAL_MACHINE\...), and how the
    // call ends. By default a COM server's registration, as the real library writes it; RegSvr32
    // writes it to the machine (HKEY_CLASSES_ROOT to the machine's classes), registerInto() into
    // the scratch keys it is given.
    using RegistrationKeyMap = std::map<std::string, std::map<std::string, FakeValue, NoCase>, NoCase>;
    RegistrationKeyMap registration = {
        {"HKEY_CLASSES_ROOT\\CLSID\\{D3B1E1A0-7A11-4C0E-9D70-000000000001}", {{"", "Debugger"}}},
        {"HKEY_CLASSES_ROOT\\CLSID\\{D3B1E1A0-7A11-4C0E-9D70-000000000001}\\InprocServer32",
         {{"", "E:\\Kit\\dlls_etc\\BORdbk70.dll"}, {"ThreadingModel", "Both"}}},
        {"HKEY_CLASSES_ROOT\\Debugger.70", {{"", "Debugger"}}},
        {"HKEY_CLASSES_ROOT\\Debugger.70\\CLSID", {{"", "{D3B1E1A0-7A11-4C0E-9D70-000000000001}"}}},
        {"HKEY_CLASSES_ROOT\\TypeLib\\{D3B1E1A0-7A11-4C0E-9D70-000000000002}\\1.0", {{"", "Debugger 1.0"}}},
        {"HKEY_CLASSES_ROOT\\TypeLib\\{D3B1E1A0-7A11-4C0E-9D70-000000000002}\\1.0\\0\\win32",
         {{"", "E:\\Kit\\dlls_etc\\BORdbk70.dll"}}},
        {"HKEY_CLASSES_ROOT\\Interface\\{D3B1E1A0-7A11-4C0E-9D70-000000000003}", {{"", "IDebugger"}}},
        {"HKEY_CLASSES_ROOT\\Interface\\{D3B1E1A0-7A11-4C0E-9D70-000000000003}\\ProxyStubClsid32",
         {{"", "{00020424-0000-0000-C000-000000000046}"}}},
    };
    // What the library's type library describes: registering it writes these interfaces in
    // both views, the other one even while the registry's roots are redirected, as oleaut32 does.
    std::vector<std::string> typeLibInterfaces = {"{D3B1E1A0-7A11-4C0E-9D70-000000000003}"};
    RegistrationCall registrationCall{RegistrationOutcome::Called, {}};
    // The run-time files that register themselves, by name: what each writes, how its call ends,
    // the interfaces its type library describes.
    struct Registration {
        RegistrationKeyMap keys;
        RegistrationCall call{RegistrationOutcome::Called, {}};
        std::vector<std::string> interfaces;
    };
    std::map<std::string, Registration, NoCase> servers;
    Registration debugger;
    // Run while the library is being called, once it wrote the other view: as the launcher might
    // be ended meanwhile.
    std::function<void()> duringRegistration;

    // Programs: by default regedit.exe and RegSvr32.exe exist in the Windows and
    // system folder and behave like the real ones; a test can replace any of it.
    std::set<std::string, NoCase> missingPrograms;  // names that start nowhere
    bool regeditWritesBackups = true;                // false: an editor without /a
    // An editor that a policy stops, or that cannot write the key: true for a command line
    // it starts on, ends without error, and does nothing with.
    std::function<bool(const std::string& commandLine)> regeditIgnores;
    std::function<bool(const std::string& commandLine)> runIde = [](const std::string&) { return true; };
    // Run after each registry editor call and before each hold is taken, as another
    // program might between two steps.
    std::function<void(const std::string& commandLine)> afterRegedit;
    std::function<void(const std::string& path)> beforeHold;
    std::function<void(const std::string& from)> beforeRename;  // as another machine might act
    std::vector<std::string> commandLines;

    // Boxes: answers in order; a box without a scripted answer gets OK or Yes.
    std::deque<BoxResult> answers;
    std::function<void(const std::string& text)> onBox;
    std::vector<std::string> boxes;

    std::vector<std::string> events;

    FakeHost() {
        files[windowsDir + "\\regedit.exe"] = {"MZ"};
        files[systemDir + "\\RegSvr32.exe"] = {"MZ"};
    }

    // ---- helpers for tests ----
    void setFile(const std::string& path, const std::string& bytes, bool readOnly = false) {
        files[path] = {bytes, readOnly, clock};
    }
    bool has(const std::string& path) const { return files.count(path) != 0; }
    RegistryNode& rootNode(KeyId root) {
        if (root == kLocalMachineOtherView) return otherView ? localMachineOther : localMachine;
        return root == kLocalMachine ? localMachine : root == kCurrentUser ? currentUser : users;
    }
    static bool isRoot(KeyId key) {
        return key == kLocalMachine || key == kCurrentUser || key == kUsers || key == kLocalMachineOtherView;
    }
    RegistryNode* node(KeyId key) { return isRoot(key) ? &rootNode(key) : handles.at(key); }
    RegistryNode* find(KeyId root, const std::string& path) {
        RegistryNode* node = &rootNode(root);
        for (const std::string& part : split(path)) {
            auto it = node->children.find(part);
            if (it == node->children.end()) return nullptr;
            node = &it->second;
        }
        return node;
    }
    RegistryNode& make(KeyId root, const std::string& path) {
        RegistryNode* node = &rootNode(root);
        for (const std::string& part : split(path)) node = &node->children[part];
        return *node;
    }
    static std::string dump(const RegistryNode& node, const std::string& name = "") {
        std::string out = "[" + name + "]";
        for (const auto& [k, v] : node.values)
            out += k + "=" + (v.type == kRegSz ? "" : "(" + std::to_string(v.type) + ")") + v.data + ";";
        for (const auto& [k, child] : node.children) out += dump(child, name + "\\" + k);
        return out;
    }
    std::vector<std::string> eventsStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }

    // ---- Host ----
    std::string environmentValue(const std::string& name) override {
        auto it = environment.find(name);
        return it == environment.end() ? std::string() : it->second;
    }
    std::string windowsDirectory() override { return windowsDir; }
    std::string systemDirectory() override { return systemDir; }
    std::string moduleFileName() override { return modulePath; }
    const AnsiCodePage& codePage() override { return page; }
    WideText moduleFileNameWide() override { return wide("module", modulePath); }
    WideText environmentValueWide(const std::string& name) override { return wide(name, environmentValue(name)); }
    std::string commandLine() override { return launcherCommandLine; }
    std::string computerName() override { return computer; }
    std::uint32_t processId() override { return pid; }
    std::uint64_t currentTime() override { return clock; }
    void sleep(std::uint32_t milliseconds) override {
        slept += milliseconds;
        clock += 10'000ull * milliseconds;
    }
    std::string userIdentity() override { return user; }
    bool randomBytes(void* buffer, std::size_t size) override {
        if (noRandom) return false;
        // A different stream each call, as a real generator gives; no test relies on the values.
        auto* out = static_cast<unsigned char*>(buffer);
        for (std::size_t i = 0; i < size; ++i) {
            randomState = randomState * 1103515245u + 12345u;
            out[i] = static_cast<unsigned char>(randomState >> 16);
        }
        return true;
    }

    bool ansiFromWide(std::u16string_view text, std::string& out) override { return wideToAnsi(text, out); }

    // Windows-1252's 0x80-0x9F: the letters and signs there, and the five bytes that stand for
    // C1 controls of their own value.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

    // Windows-1252 into UTF-8, as MultiByteToWideChar and then the UTF-8 encoding give it.
    std::string utf8FromAnsi(const std::string& ansi) override {
        std::string out;
        for (const char c : ansi) {
            const auto byte = static_cast<unsigned char>(c);
            const char16_t unit = byte < 0x80 || byte >= 0xA0 ? byte : kHigh[byte - 0x80];
            if (unit < 0x80) {
                out += static_cast<char>(unit);
            } else if (unit < 0x800) {
                out += static_cast<char>(0xC0 | (unit >> 6));
                out += static_cast<char>(0x80 | (unit & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (unit >> 12));
                out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (unit & 0x3F));
            }
        }
        return out;
    }

    // Windows-1252 as WideCharToMultiByte writes it exactly: Latin-1 and the table above.
    static bool windows1252FromWide(std::u16string_view text, std::string& out) {
        out.clear();
        for (const char16_t c : text) {
            if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
                out += static_cast<char>(c);
                continue;
            }
            const auto* at = std::find(std::begin(kHigh), std::end(kHigh), c);
            if (at == std::end(kHigh)) return false;
            out += static_cast<char>(0x80 + (at - std::begin(kHigh)));
        }
        return true;
    }

    bool fileExists(const std::string& path) override { return has(path); }
    bool folderExists(const std::string& path) override { return folders.count(path) != 0; }
    bool copyFile(const std::string& from, const std::string& to) override {
        events.push_back("copy " + from + " -> " + to);
        auto it = files.find(from);
        if (it == files.end() || unwritableFolders.count(folderOf(to))) return false;
        if (auto t = files.find(to); t != files.end() && (t->second.readOnly || held.count(to))) return false;
        files[to] = it->second;
        return true;
    }
    bool deleteFile(const std::string& path) override {
        events.push_back("delete " + path);
        auto it = files.find(path);
        if (it == files.end() || it->second.readOnly || undeletableFiles.count(path) || held.count(path)) return false;
        files.erase(it);
        return true;
    }
    bool clearReadOnly(const std::string& path) override {
        auto it = files.find(path);
        if (it == files.end()) return false;
        it->second.readOnly = false;
        return true;
    }
    std::unique_ptr<ByteSource> openForReading(const std::string& path, std::string& reason) override {
        auto it = files.find(path);
        if (it == files.end() || unreadableFiles.count(path)) {
            reason = it == files.end() ? "The system cannot find the file specified." : "Access is denied.";
            return nullptr;
        }
        return std::make_unique<StringSource>(it->second.bytes);
    }
    std::unique_ptr<ByteSink> createForWriting(const std::string& path, std::string& reason) override {
        if (unwritableFolders.count(folderOf(path)) || (has(path) && files[path].readOnly)) {
            reason = "Access is denied.";
            return nullptr;
        }
        if (held.count(path)) {
            reason = "The process cannot access the file because it is being used by another process.";
            return nullptr;
        }
        files[path] = {{}, false, clock};
        return std::make_unique<FileSink>(files[path].bytes, fullFolders.count(folderOf(path)) != 0);
    }
    std::unique_ptr<HeldFile> holdFile(const std::string& path, std::string& reason) override {
        if (beforeHold) beforeHold(path);
        if (!has(path) || unreadableFiles.count(path)) {
            reason = !has(path) ? "The system cannot find the file specified." : "Access is denied.";
            return nullptr;
        }
        return std::make_unique<Hold>(*this, path);
    }
    std::unique_ptr<HeldFile> createHeldFile(const std::string& path, std::string& reason) override {
        auto sink = createForWriting(path, reason);
        if (!sink) return nullptr;
        return std::make_unique<Hold>(*this, path, true);
    }
    // What a held file's writer() writes through.
    virtual std::unique_ptr<ByteSink> heldWriter(const std::string& path) {
        return std::make_unique<FileSink>(files[path].bytes, fullFolders.count(folderOf(path)) != 0);
    }
    bool renameFile(const std::string& from, const std::string& to, std::string& reason, bool& busy) override {
        if (beforeRename) beforeRename(from);
        events.push_back("rename " + from + " -> " + to);
        busy = held.count(from) || held.count(to) || busyRenames > 0;
        if (busyRenames > 0) {
            --busyRenames;
            reason = "The process cannot access the file because it is being used by another process";
            return false;
        }
        auto it = files.find(from);
        if (it == files.end() || held.count(from) || held.count(to) || unrenamable.count(to) ||
            unwritableFolders.count(folderOf(to))) {
            // Without the closing period, as the system's messages reach the launcher.
            reason = it == files.end() ? "The system cannot find the file specified" : "Access is denied";
            return false;
        }
        FakeFile moved = it->second;
        files.erase(it);
        files[to] = moved;
        return true;
    }
    bool renameWithoutReplacing(const std::string& from, const std::string& to, std::string& reason) override {
        if (beforeRename) beforeRename(from);
        events.push_back("rename " + from + " -> " + to);
        auto it = files.find(from);
        if (it == files.end() || has(to) || held.count(from) || unwritableFolders.count(folderOf(to))) {
            reason = it == files.end() ? "The system cannot find the file specified"
                     : has(to)         ? "Cannot create a file when that file already exists"
                                       : "Access is denied";
            return false;
        }
        FakeFile moved = it->second;
        files.erase(it);
        files[to] = moved;
        return true;
    }
    bool createFolder(const std::string& path, std::string& reason) override {
        events.push_back("mkdir " + path);
        if (unwritableFolders.count(folderOf(path)) || unwritableFolders.count(path)) {
            if (folders.count(path)) return true;
            reason = "Access is denied";
            return false;
        }
        folders.insert(path);
        return true;
    }
    bool createPrivateFolder(const std::string& path, std::string& reason) override {
        events.push_back("mkdir private " + path);
        // Only an elevated administrator may make the Administrators its owner.
        if (!administrator) {
            reason = "This security ID may not be assigned as the owner of this object";
            return false;
        }
        if (folders.count(path) || has(path)) {
            reason = "Cannot create a file when that file already exists";
            return false;
        }
        if (unwritableFolders.count(folderOf(path))) {
            reason = "Access is denied";
            return false;
        }
        folders.insert(path);
        FolderFacts facts{false, "S-1-5-32-544", false, "0000AAAA-" + std::to_string(++lastFolderIndex)};
        if (privateFolderFacts) privateFolderFacts(facts);
        folderFacts[path] = facts;
        lastPrivateFolder = path;
        return true;
    }
    std::unique_ptr<HeldFolder> holdFolder(const std::string& path, FolderFacts& facts, std::string& reason) override {
        if (!folders.count(path)) {
            reason = "The system cannot find the file specified";
            return nullptr;
        }
        auto it = folderFacts.find(path);
        facts = it == folderFacts.end() ? FolderFacts{false, "S-1-5-32-544", false, "0000AAAA-0"} : it->second;
        return std::make_unique<FolderHold>(*this, path);
    }
    bool removeFolder(const std::string& path) override {
        events.push_back("rmdir " + path);
        if (!folders.count(path) || heldFolders.count(path) || !findFiles(path, "*").empty()) return false;
        folders.erase(path);
        folderFacts.erase(path);
        return true;
    }
    // The launcher's working folders that stand, and whether any run is recorded as staged.
    std::vector<std::string> workingFolders() const {
        std::vector<std::string> out;
        for (const std::string& folder : folders)
            if (lower(folder).rfind(lower(windowsDir) + "\\temp\\vantrel.", 0) == 0) out.push_back(folder);
        return out;
    }
    bool runsRecorded() { return find(kLocalMachine, "SOFTWARE\\Vantrel staged runs") != nullptr; }
    // The files in a folder, by their paths.
    std::vector<std::string> filesIn(const std::string& folder) {
        std::vector<std::string> out;
        for (const FoundFile& file : findFiles(folder, "*")) out.push_back(folder + "\\" + file.name);
        return out;
    }
    std::vector<FoundFile> findFiles(const std::string& folder, const std::string& pattern) override {
        std::vector<FoundFile> found;
        const std::string head = lower(pattern.substr(0, pattern.find('*')));
        const std::string tail = pattern.find('*') == std::string::npos ? "" : lower(pattern.substr(pattern.find('*') + 1));
        for (const auto& [path, file] : files) {
            if (!NoCase()(folderOf(path), folder) && !NoCase()(folder, folderOf(path))) {
                const std::string name = lower(path.substr(path.find_last_of('\\') + 1));
                if (name.size() >= head.size() + tail.size() && name.rfind(head, 0) == 0 &&
                    name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                    found.push_back({path.substr(path.find_last_of('\\') + 1), file.written});
            }
        }
        return found;
    }
    std::string profileString(const std::string& file, const std::string& section, const std::string& key) override {
        if (!has(file)) return {};
        auto s = iniSections.find(section);
        if (s == iniSections.end()) return {};
        auto k = s->second.find(key);
        return k == s->second.end() ? std::string() : k->second;
    }

    KeyId openKey(KeyId parent, const std::string& path) override {
        RegistryNode* node = this->node(parent);
        for (const std::string& part : split(path)) {
            auto it = node->children.find(part);
            if (it == node->children.end()) return kNoKey;
            node = &it->second;
        }
        if (node->locked) return kNoKey;
        const KeyId id = nextHandle++;
        handles[id] = node;
        return id;
    }
    void closeKey(KeyId key) override { handles.erase(key); }
    bool queryKeyInfo(KeyId key, std::uint32_t& subKeys, std::uint32_t& maxNameLength) override {
        const RegistryNode* node = handles.at(key);
        subKeys = static_cast<std::uint32_t>(node->children.size());
        // In characters, as the system counts them: on a double-byte page a name's bytes may be
        // twice that.
        maxNameLength = 0;
        for (const auto& [name, child] : node->children) {
            std::uint32_t characters = 0;
            for (std::size_t i = 0; i < name.size(); ++i, ++characters)
                if (page.leadByte[static_cast<unsigned char>(name[i])] && i + 1 < name.size()) ++i;
            maxNameLength = std::max(maxNameLength, characters);
        }
        return true;
    }
    bool enumKey(KeyId key, std::uint32_t index, std::uint32_t bufferLength, std::string& name) override {
        const RegistryNode* node = handles.at(key);
        if (node->unreadableNames || index >= node->children.size()) return false;
        auto it = std::next(node->children.begin(), index);
        if (it->first.size() + 1 > bufferLength) return false;
        name = it->first;
        return true;
    }
    bool deleteKey(KeyId parent, const std::string& path) override {
        RegistryNode* base = node(parent);
        auto parts = split(path);
        if (parts.empty()) return false;
        const std::string last = parts.back();
        parts.pop_back();
        for (const std::string& part : parts) {
            auto it = base->children.find(part);
            if (it == base->children.end()) return false;
            base = &it->second;
        }
        auto it = base->children.find(last);
        // As on NT: only a key without subkeys can go.
        if (it == base->children.end() || !it->second.children.empty() || it->second.locked) return false;
        events.push_back("deleteKey " + path);
        base->children.erase(it);
        return true;
    }
    bool keyExists(KeyId root, const std::string& path) override { return find(root, path) != nullptr; }
    KeyId openKeyForReading(KeyId parent, const std::string& path) override {
        RegistryNode* node = this->node(parent);
        for (const std::string& part : split(path)) {
            auto it = node->children.find(part);
            if (it == node->children.end()) return kNoKey;
            node = &it->second;
        }
        const KeyId id = nextHandle++;
        handles[id] = node;
        return id;
    }
    bool queryValueCount(KeyId key, std::uint32_t& values) override {
        values = static_cast<std::uint32_t>(handles.at(key)->values.size());
        return true;
    }
    bool enumValue(KeyId key, std::uint32_t index, RegistryValue& value) override {
        const RegistryNode* node = handles.at(key);
        if (index >= node->values.size()) return false;
        auto it = std::next(node->values.begin(), index);
        value = stored(it->first, it->second);
        return true;
    }
    bool queryValue(KeyId key, const std::string& name, RegistryValue& value) override {
        const RegistryNode* node = handles.at(key);
        auto it = node->values.find(name);
        if (it == node->values.end()) return false;
        value = stored(it->first, it->second);
        return true;
    }
    KeyId createKey(KeyId parent, const std::string& path, std::string& reason) override {
        RegistryNode* node = this->node(parent);
        if (!administrator && node == &localMachine) {
            reason = "Access is denied";
            return kNoKey;
        }
        for (const std::string& part : split(path)) {
            const bool inherited = node->administratorsOnly;
            auto [child, made] = node->children.try_emplace(part);
            node = &child->second;
            if (made) node->administratorsOnly = inherited;  // as a new key inherits its access list
            if (node->locked) {
                reason = "Access is denied";
                return kNoKey;
            }
        }
        const KeyId id = nextHandle++;
        handles[id] = node;
        return id;
    }
    KeyId createPrivateKey(KeyId parent, const std::string& path, std::string& reason) override {
        const KeyId id = createKey(parent, path, reason);
        if (id != kNoKey) handles.at(id)->administratorsOnly = true;
        return id;
    }
    bool setValue(KeyId key, const RegistryValue& value, std::string& reason) override {
        if (unwritableValues.count(value.name)) {
            reason = "Access is denied";
            return false;
        }
        // A string with its closing zero is what plain text stands for here: the same bytes.
        if (value.type == kRegSz && !value.data.empty() && value.data.back() == '\0')
            handles.at(key)->values[value.name] = FakeValue(value.data.substr(0, value.data.size() - 1));
        else
            handles.at(key)->values[value.name] = FakeValue(value.type, value.data);
        return true;
    }
    bool deleteValue(KeyId key, const std::string& name) override { return handles.at(key)->values.erase(name) == 1; }
    std::vector<RegistrationCall> registerInto(const std::vector<std::string>& libraries, KeyId scratchRoot,
                                               const std::string& scratchPath) override {
        std::vector<RegistrationCall> calls;
        for (std::size_t i = 0; i < libraries.size(); ++i) {
            events.push_back("registerInto " + libraries[i]);
            RegistryNode* scratch = find(scratchRoot, scratchPath);
            if (!scratch) {
                calls.push_back({RegistrationOutcome::NotRedirected, "The system cannot find the file specified"});
                continue;
            }
            RegistryNode* into = &scratch->children[std::to_string(i)];
            for (const char* root : kRedirectedRoots) into->children[root];
            const Registration& library = registrationOf(libraries[i]);
            // A library that crashes or hangs does so halfway: what it wrote until then stays.
            if (library.call.outcome == RegistrationOutcome::Crashed || library.call.outcome == RegistrationOutcome::NoAnswer)
                writeOtherView(library.keys);
            if (duringRegistration) {
                writeOtherView(library.keys);
                duringRegistration();
            }
            calls.push_back(library.call);
            if (library.call.outcome != RegistrationOutcome::Called) continue;
            writeOtherView(library.keys);  // past the redirection, as oleaut32's write to the other view goes
            for (const auto& [key, values] : library.keys) {
                RegistryNode* node = &into->children[key.substr(0, key.find('\\'))];
                for (const std::string& part : split(key.substr(key.find('\\') + 1))) node = &node->children[part];
                for (const auto& [name, value] : values) node->values[name] = value;
            }
        }
        return calls;
    }
    // What registering a library writes: the debugger library's, a run-time file's by its name, or
    // nothing for a file that registers nothing.
    const Registration& registrationOf(const std::string& library) {
        const std::string name = library.substr(library.find_last_of('\\') + 1);
        if (lower(name) == "bordbk70.dll") {
            debugger = {registration, registrationCall, typeLibInterfaces};
            return debugger;
        }
        static const Registration none{{}, {RegistrationOutcome::NoRegisterFunction, {}}, {}};
        auto it = servers.find(name);
        return it == servers.end() ? none : it->second;
    }
    // The interface keys of a registration, in the other view too.
    void writeOtherView(const RegistrationKeyMap& keys) {
        if (!otherView) return;
        const std::string prefix = "HKEY_CLASSES_ROOT\\Interface\\";
        for (const auto& [key, values] : keys) {
            if (lower(key).rfind(lower(prefix), 0) != 0) continue;
            RegistryNode* node = &localMachineOther;
            for (const std::string& part : split("SOFTWARE\\Classes\\Interface\\" + key.substr(prefix.size()))) {
                node = &node->children[part];
                if (node->locked) break;
            }
            // A key the caller may not write is left as it is, as Windows refuses the write.
            if (node->locked) continue;
            for (const auto& [name, value] : values) node->values[name] = value;
        }
    }
    bool otherRegistryView() override { return otherView; }
    std::vector<std::string> typeLibraryInterfaces(const std::string& library) override {
        return registrationOf(library).interfaces;
    }
    // What RegSvr32 does: the registration written to the machine.
    void registerOnMachine() {
        if (registrationCall.outcome != RegistrationOutcome::Called) return;
        writeOtherView(registration);
        for (const auto& [key, values] : registration) {
            const std::string rootName = key.substr(0, key.find('\\'));
            std::string path = key.substr(key.find('\\') + 1);
            KeyId root = rootName == "HKEY_CURRENT_USER" ? kCurrentUser : rootName == "HKEY_USERS" ? kUsers : kLocalMachine;
            if (rootName == "HKEY_CLASSES_ROOT") path = "SOFTWARE\\Classes\\" + path;
            for (const auto& [name, value] : values) make(root, path).values[name] = value;
        }
    }

    bool executeCommand(const std::string& commandLine, bool hidden, bool wait,
                        const std::string& applicationPath) override {
        events.push_back("run " + commandLine + (applicationPath.empty() ? "" : " @" + applicationPath));
        commandLines.push_back(commandLine);
        if (hidden || !wait) return false;  // the launcher always shows and waits
        const std::string program = applicationPath.substr(applicationPath.find_last_of('\\') + 1);
        if (!applicationPath.empty() && (missingPrograms.count(program) || !has(applicationPath))) return false;
        if (lower(program) == "regedit.exe") {
            if (!regeditIgnores || !regeditIgnores(commandLine)) regedit(commandLine);
            if (afterRegedit) afterRegedit(commandLine);
            return true;
        }
        if (lower(program) == "regsvr32.exe") {
            const auto args = arguments(commandLine);
            if (!args.empty() && has(args.back())) registerOnMachine();
            return true;
        }
        return runIde(commandLine);
    }
    bool isAdministrator() override { return administrator; }
    std::unique_ptr<HeldLock> holdLock(LockPlace place, LockFacts& facts) override {
        auto it = lockObjects.find(place);
        facts = it == lockObjects.end() ? LockFacts{LockFound::Made, {}, true} : it->second;
        if (facts.found != LockFound::Made && facts.found != LockFound::Found) return nullptr;
        return std::make_unique<Lock>(*this, place);
    }
    BoxResult messageDlg(const std::string& text, BoxKind kind, BoxButtons buttons, TextCode = TextCode::Ansi) override {
        static const char* const kinds[] = {"Warning", "Error", "Confirm"};
        events.push_back(std::string("box ") + kinds[static_cast<int>(kind)] + ": " + text);
        boxes.push_back(text);
        if (onBox) onBox(text);
        if (!answers.empty()) {
            const BoxResult r = answers.front();
            answers.pop_front();
            return r;
        }
        return buttons == BoxButtons::Ok ? BoxResult::Ok : BoxResult::Yes;
    }

    // Registry files in a simple form of our own: "[ROOT\path]" lines and "name=value" lines.
    std::string exportKey(KeyId root, const std::string& rootName, const std::string& path) {
        const RegistryNode* node = find(root, path);
        std::string out = "REGEDIT4\r\n";
        if (node) exportNode(*node, rootName + "\\" + path, out);
        return out;
    }

private:
    // Held as the real one is: the file cannot be written, renamed or deleted meanwhile.
    struct Hold : HeldFile {
        Hold(FakeHost& h, std::string p, bool mayWrite = false) : host(h), path(std::move(p)), writing(mayWrite) {
            host.held.insert(path);
            if (writing) host.heldForWriting.insert(path);
            host.events.push_back("hold " + path);
        }
        ~Hold() override {
            host.held.erase(host.held.find(path));
            if (writing) host.heldForWriting.erase(host.heldForWriting.find(path));
            host.events.push_back("release " + path);
        }
        std::unique_ptr<ByteSink> writer() override { return host.heldWriter(path); }
        // Reopening for reading fails as the file's reading does.
        bool keepForReading(std::string& reason) override {
            if (host.unreadableFiles.count(path)) {
                reason = "Access is denied.";
                return false;
            }
            if (writing) host.heldForWriting.erase(host.heldForWriting.find(path));
            writing = false;
            return true;
        }
        std::unique_ptr<ByteSource> contents() override { return std::make_unique<StringSource>(host.files[path].bytes); }
        bool appendLine(const std::string& line) override {
            host.events.push_back("append " + line);
            host.files[path].bytes += line + "\r\n";
            return true;
        }
        FakeHost& host;
        std::string path;
        bool writing;
    };
    struct Lock : HeldLock {
        Lock(FakeHost& h, LockPlace p) : host(h), place(p) { ++host.locksHeld[place]; }
        ~Lock() override { --host.locksHeld[place]; }
        FakeHost& host;
        LockPlace place;
    };
    struct FolderHold : HeldFolder {
        FolderHold(FakeHost& h, std::string p) : host(h), path(std::move(p)) {
            host.heldFolders.insert(path);
            host.events.push_back("hold folder " + path);
        }
        ~FolderHold() override { host.heldFolders.erase(host.heldFolders.find(path)); }
        FakeHost& host;
        std::string path;
    };
    struct FileSink : ByteSink {
        FileSink(std::string& t, bool full) : target(t), mediumFull(full) {}
        bool write(const char* data, std::size_t size) override {
            if (mediumFull) return false;
            target.append(data, size);
            return true;
        }
        bool flushToMedium() override { return !mediumFull; }
        bool close() override { return !mediumFull; }
        std::string failureReason() const override { return mediumFull ? "There is not enough space on the disk" : ""; }
        std::string& target;
        bool mediumFull;
    };

    // What the 8-bit registry functions give: a string value ends in its zero byte.
    static RegistryValue stored(const std::string& name, const FakeValue& v) {
        return {name, v.type, v.zeroAdded ? v.data + '\0' : v.data, v.ansiExact};
    }
    WideText wide(const std::string& place, const std::string& ansi) {
        auto it = unnameable.find(place);
        if (it == unnameable.end()) return {ansi, true};
        return {it->second, false};
    }
    std::uint32_t randomState = 12345;
    int lastFolderIndex = 0;

    static std::vector<std::string> split(const std::string& path) {
        std::vector<std::string> parts;
        std::stringstream in(path);
        for (std::string part; std::getline(in, part, '\\');)
            if (!part.empty()) parts.push_back(part);
        return parts;
    }
    static std::string folderOf(const std::string& path) {
        const auto at = path.find_last_of('\\');
        return at == std::string::npos ? std::string() : path.substr(0, at);
    }
    // REGEDIT4 as the editor writes it: strings quoted with \\ and \" escaped (by whole
    // characters: it escapes before it turns them into 8-bit text), other values as typed hex.
    std::string escaped(const std::string& text) const {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (page.leadByte[static_cast<unsigned char>(c)] && i + 1 < text.size()) {
                out += c;
                out += text[++i];
                continue;
            }
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out;
    }
    void exportNode(const RegistryNode& node, const std::string& name, std::string& out) {
        out += "[" + name + "]\r\n";
        for (const auto& [k, v] : node.values) {
            out += "\"" + escaped(k) + "\"=";
            if (v.type == kRegSz && v.zeroAdded) {
                out += "\"" + escaped(v.data) + "\"";
            } else {
                out.append("hex(").append(std::to_string(v.type)).append("):");
                static const char digits[] = "0123456789abcdef";
                for (std::size_t i = 0; i < v.data.size(); ++i) {
                    const auto b = static_cast<unsigned char>(v.data[i]);
                    if (i) out += ',';
                    out += digits[b >> 4];
                    out += digits[b & 15];
                }
            }
            out += "\r\n";
        }
        for (const auto& [k, child] : node.children) exportNode(child, name + "\\" + k, out);
    }
    // A quoted text from its opening quotation mark, escapes undone; `end` after the closing one.
    std::string unquoted(const std::string& line, std::size_t start, std::size_t& end) const {
        std::string out;
        for (end = start + 1; end < line.size() && line[end] != '"'; ++end) {
            if (page.leadByte[static_cast<unsigned char>(line[end])] && end + 1 < line.size()) {
                out += line[end++];
            } else if (line[end] == '\\' && end + 1 < line.size()) {
                ++end;
            }
            out += line[end];
        }
        ++end;
        return out;
    }
    static std::vector<std::string> arguments(const std::string& commandLine) {
        std::vector<std::string> args;
        std::string current;
        bool quoted = false, any = false;
        for (char c : commandLine) {
            if (c == '"') { quoted = !quoted; any = true; continue; }
            if (c == ' ' && !quoted) {
                if (any) args.push_back(current);
                current.clear();
                any = false;
                continue;
            }
            current += c;
            any = true;
        }
        if (any) args.push_back(current);
        return args;
    }
    bool regedit(const std::string& commandLine) {
        const auto args = arguments(commandLine);
        if (args.size() == 4 && args[1] == "/a") {
            if (!regeditWritesBackups || unwritableFolders.count(folderOf(args[2]))) return true;
            const std::string& key = args[3];
            const auto slash = key.find('\\');
            const std::string rootName = key.substr(0, slash);
            const KeyId root = rootName == "HKEY_LOCAL_MACHINE" ? kLocalMachine : kCurrentUser;
            if (find(root, key.substr(slash + 1))) files[args[2]] = {exportKey(root, rootName, key.substr(slash + 1))};
            return true;
        }
        if (args.size() == 3 && args[1] == "/s") {
            auto it = files.find(args[2]);
            if (it == files.end()) return true;
            // A reader that shares reading alone, as a registry editor may be: a file the
            // launcher still holds with the right to write does not open for it.
            if (heldForWriting.count(args[2])) {
                events.push_back("cannot open " + args[2]);
                return true;
            }
            events.push_back("import " + args[2]);
            importFile(it->second.bytes);
            return true;
        }
        return true;
    }
    void importFile(const std::string& bytes) {
        std::stringstream in(bytes);
        RegistryNode* current = nullptr;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
                const bool deletion = line[1] == '-';
                const std::string key = line.substr(deletion ? 2 : 1, line.size() - (deletion ? 3 : 2));
                const auto slash = key.find('\\');
                const std::string rootName = key.substr(0, slash);
                const KeyId root = rootName == "HKEY_LOCAL_MACHINE" ? kLocalMachine
                                   : rootName == "HKEY_USERS"       ? kUsers
                                                                    : kCurrentUser;
                current = nullptr;
                if (!deletion) {
                    current = &make(root, key.substr(slash + 1));
                } else if (RegistryNode* parent = find(root, key.substr(slash + 1, key.rfind('\\') - slash - 1))) {
                    parent->children.erase(key.substr(key.rfind('\\') + 1));
                }
            } else if (current && !line.empty() && (line.front() == '"' || line.front() == '@')) {
                std::size_t end = 1;
                const std::string name = line.front() == '@' ? std::string() : unquoted(line, 0, end);
                const std::string data = line.substr(end + 1);
                if (!data.empty() && data.front() == '"') {
                    current->values[name] = unquoted(data, 0, end);
                } else if (data.rfind("hex", 0) == 0) {
                    const bool typed = data.rfind("hex(", 0) == 0;
                    std::string bytes;
                    for (std::size_t i = data.find(':') + 1; i + 1 < data.size(); i += 3)
                        bytes += static_cast<char>(std::stoi(data.substr(i, 2), nullptr, 16));
                    const auto type = typed ? static_cast<std::uint32_t>(std::stoul(data.substr(4), nullptr, 16)) : kRegBinary;
                    current->values[name] = FakeValue(type, bytes);
                } else if (data.rfind("dword:", 0) == 0) {
                    const auto number = static_cast<std::uint32_t>(std::stoul(data.substr(6), nullptr, 16));
                    std::string bytes(4, '\0');
                    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(number >> (8 * i));
                    current->values[name] = FakeValue(kRegDword, bytes);
                }
            } else if (current && line.find('=') != std::string::npos) {
                // Hand-written lines of the tests: name=data, taken as they stand.
                current->values[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
            }
        }
    }

    std::map<KeyId, RegistryNode*> handles;
    KeyId nextHandle = 100;
};

class FakeWindow : public LauncherWindow {
public:
    explicit FakeWindow(std::vector<std::string>& events) : events_(events) {}
    void disableTrigger() override { events_.push_back("window disableTrigger"); }
    void stayOnTop() override { events_.push_back("window stayOnTop"); }
    void hideLauncher() override { events_.push_back("window hide"); }
    void showLauncher() override { events_.push_back("window show"); }
    void end() override {
        events_.push_back("window end");
        ended_ = true;
    }
    bool terminationRequested() const override { return ended_; }
    void machineStaged() override { events_.push_back("window staged"); }
    void machinePutBack() override { events_.push_back("window putBack"); }

private:
    std::vector<std::string>& events_;
    bool ended_ = false;
};

}  // namespace vantrel::testing
