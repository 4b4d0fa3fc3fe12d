/*
 * Declares the class through which the launch logic reaches Windows while knowing only the Host
 * interface. runApplication builds one over its Application object and hands it to the callbacks.
 * Between calls it remembers the code page table and which open keys belong to the other registry
 * view. The second ties the registry methods together: a key opened below such a key joins the
 * list, and closeKey takes it out again, so a KeyId from an open or create call has to go back
 * through closeKey of the same object.
 */
#pragma once
// The launch logic's host on a real Windows machine: each operation is one or two
// Win32 calls and nothing more.
#include <optional>
#include <vector>

#include "host/host.h"
#include "host/application/win32_application.h"

namespace vantrel::win32 {

// Keeps only a reference to the Application, which therefore has to outlive it; runApplication
// declares the Application first, so it is destroyed last. Keys still open when the host goes are
// not closed by it.
class Win32Host : public Host {
public:
    explicit Win32Host(Application& app) : app_(app) {}

    std::string environmentValue(const std::string& name) override;
    std::string windowsDirectory() override;
    std::string systemDirectory() override;
    std::string moduleFileName() override;
    const AnsiCodePage& codePage() override;
    WideText moduleFileNameWide() override;
    WideText environmentValueWide(const std::string& name) override;
    std::string commandLine() override;
    std::string computerName() override;
    std::uint32_t processId() override;
    std::uint64_t currentTime() override;
    void sleep(std::uint32_t milliseconds) override;
    std::string userIdentity() override;
    bool randomBytes(void* buffer, std::size_t size) override;
    bool ansiFromWide(std::u16string_view text, std::string& out) override;
    std::string utf8FromAnsi(const std::string& ansi) override;

    bool fileExists(const std::string& path) override;
    bool folderExists(const std::string& path) override;
    bool copyFile(const std::string& from, const std::string& to) override;
    bool deleteFile(const std::string& path) override;
    bool clearReadOnly(const std::string& path) override;
    std::unique_ptr<ByteSource> openForReading(const std::string& path, std::string& reason) override;
    std::unique_ptr<ByteSink> createForWriting(const std::string& path, std::string& reason) override;
    std::unique_ptr<HeldFile> holdFile(const std::string& path, std::string& reason) override;
    std::unique_ptr<HeldFile> createHeldFile(const std::string& path, std::string& reason) override;
    bool renameFile(const std::string& from, const std::string& to, std::string& reason, bool& busy) override;
    bool renameWithoutReplacing(const std::string& from, const std::string& to, std::string& reason) override;
    bool createFolder(const std::string& path, std::string& reason) override;
    bool createPrivateFolder(const std::string& path, std::string& reason) override;
    std::unique_ptr<HeldFolder> holdFolder(const std::string& path, FolderFacts& facts, std::string& reason) override;
    bool removeFolder(const std::string& path) override;
    std::vector<FoundFile> findFiles(const std::string& folder, const std::string& pattern) override;

    std::string profileString(const std::string& file, const std::string& section,
                              const std::string& key) override;

    // The four methods that return a KeyId give kNoKey on failure, and only the two that create
    // also give a reason. keyExists closes its key itself and leaves the caller nothing to close.
    KeyId openKey(KeyId parent, const std::string& path) override;
    void closeKey(KeyId key) override;
    bool queryKeyInfo(KeyId key, std::uint32_t& subKeys, std::uint32_t& maxNameLength) override;
    bool enumKey(KeyId key, std::uint32_t index, std::uint32_t bufferLength, std::string& name) override;
    bool deleteKey(KeyId parent, const std::string& path) override;
    bool keyExists(KeyId root, const std::string& path) override;
    KeyId openKeyForReading(KeyId parent, const std::string& path) override;
    bool queryValueCount(KeyId key, std::uint32_t& values) override;
    bool enumValue(KeyId key, std::uint32_t index, RegistryValue& value) override;
    bool queryValue(KeyId key, const std::string& name, RegistryValue& value) override;
    KeyId createKey(KeyId parent, const std::string& path, std::string& reason) override;
    KeyId createPrivateKey(KeyId parent, const std::string& path, std::string& reason) override;
    bool setValue(KeyId key, const RegistryValue& value, std::string& reason) override;
    bool deleteValue(KeyId key, const std::string& name) override;
    std::vector<RegistrationCall> registerInto(const std::vector<std::string>& libraries, KeyId scratchRoot,
                                               const std::string& scratchPath) override;
    bool otherRegistryView() override;
    std::vector<std::string> typeLibraryInterfaces(const std::string& library) override;

    // A default argument comes from the static type of the call: through a Host reference the
    // default declared in Host applies, not this one, so the two should agree. The same goes for
    // messageDlg.
    bool executeCommand(const std::string& commandLine, bool hidden, bool wait,
                        const std::string& applicationPath = {}) override;
    bool isAdministrator() override;
    std::unique_ptr<HeldLock> holdLock(LockPlace place, LockFacts& facts) override;

    BoxResult messageDlg(const std::string& text, BoxKind kind, BoxButtons buttons,
                         TextCode code = TextCode::Ansi) override;

private:
    // KEY_WOW64_64KEY for a key in the other view: every open below it must ask for that view
    // again, or the system would take the path to this program's own view.
    REGSAM viewOf(KeyId parent) const;
    // Turns a newly opened handle into a KeyId and, if view is not 0, notes it in otherView_,
    // where viewOf finds it once it serves as a parent.
    KeyId opened(HKEY key, REGSAM view);

    // Not owned; messageDlg is its only user.
    Application& app_;
    std::vector<KeyId> otherView_;  // keys opened in the other view: a few at a time
    // Empty until codePage() is first called.
    std::optional<AnsiCodePage> codePage_;
};

}  // namespace vantrel::win32
