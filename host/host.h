#pragma once
// The narrow interface through which the launch logic speaks to the machine.
// The Win32 implementation lives beside this file; the unit tests script a fake.
// Nothing here includes <windows.h>, so the logic builds and runs anywhere.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/ansi_code_page.h"

namespace vantrel {

enum class BoxKind { Warning, Error, Confirmation };
enum class BoxButtons { Ok, YesNo };
// Closed: the box went away through its frame (or the application was told to end)
// without any button being pressed.
enum class BoxResult { Ok, Yes, No, Closed };
enum class TextCode { Ansi, Utf8 };

// An opaque registry key. The roots are fixed values; 0 means "no key".
using KeyId = std::uintptr_t;
constexpr KeyId kNoKey = 0;
constexpr KeyId kLocalMachine = 1;
constexpr KeyId kCurrentUser = 2;
constexpr KeyId kUsers = 3;
// HKEY_LOCAL_MACHINE as 64-bit programs see it on 64-bit Windows: the other view of the registry
// for this 32-bit program. Keys opened below it stay in that view. Its value is none that an
// opened key can have: those are kernel handles, multiples of four with tags in the low bits,
// and far below the predefined keys' range.
constexpr KeyId kLocalMachineOtherView = 0x80000102;

// Read side of a file, in chunks. read() returns 0 at the end or on failure.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    virtual bool failed() const = 0;
    virtual std::string failureReason() const = 0;
};

// Reads until `size` bytes are in or the source ends, across short reads; the count read.
inline std::size_t readFully(ByteSource& source, char* buffer, std::size_t size) {
    std::size_t got = 0;
    for (std::size_t n; got < size && (n = source.read(buffer + got, size - got)) > 0;) got += n;
    return got;
}

// Write side of a file. close() reports whether everything reached the file.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool write(const char* data, std::size_t size) = 0;
    // Returns once everything written so far is on the medium itself, not in a cache.
    virtual bool flushToMedium() = 0;
    virtual bool close() = 0;
    virtual std::string failureReason() const = 0;
};

// A file the launcher holds open from the moment it exists until it is done with it:
// while this lives, no other program can write, delete or rename the file, and others
// (the registry editor) may still read it. Closing is the destructor's.
class HeldFile {
public:
    virtual ~HeldFile() = default;
    // The file's bytes from its start, read through the held handle; the source must
    // not outlive this.
    virtual std::unique_ptr<ByteSource> contents() = 0;
    // Appends one line and CR LF; returns only once it is on disk. Only for a file
    // that was created held.
    virtual bool appendLine(const std::string& line) = 0;
    // Writes at the file's end through the hold, in pieces of any size; close() puts what
    // it still keeps into the file and leaves the hold as it is. The sink must not outlive
    // this. Only for a file that was created held.
    virtual std::unique_ptr<ByteSink> writer() = 0;
    // Gives up the right to write that creating the file gave, holding it all the while: from
    // then on another program may read it whatever sharing it asks for (a reader that shares
    // reading alone is refused while any handle may write), as after holdFile. On failure the
    // system's reason, and the file may still be held for writing.
    virtual bool keepForReading(std::string& reason) = 0;
};

// A folder the launcher holds open, the folder itself and never where a link leads: while this
// lives, no program can delete, rename or re-point it. Closing is the destructor's.
class HeldFolder {
public:
    virtual ~HeldFolder() = default;
};

// A named object the launcher holds while it runs, so that no other launcher starts a cycle
// meanwhile (see Host::holdLock). Letting it go is the destructor's.
class HeldLock {
public:
    virtual ~HeldLock() = default;
};

// Where the launcher's lock may stand, each with a name of its own.
enum class LockPlace {
    AdministratorsNamespace,  // a namespace only administrators can make or enter (Windows Vista and later)
    Global,                   // the machine's global namespace, which every program can write
    Session,                  // this session's own namespace
};

enum class LockFound {
    Made,       // no such object stood: this one is new
    Found,      // one stood already and is now opened
    NotOpened,  // one stands that this program may not open
    NotMade,    // none could be made here (no such namespace, no right to, another kind of object)
};

// What the system told of the lock's object in one place.
struct LockFacts {
    LockFound found = LockFound::NotMade;
    std::string owner;        // a found object's owner's security identifier; empty when it names none
    bool ownersKept = true;   // false on a system that keeps no owners (the Windows 98 line)
};

// What a held folder is, as the file system tells it through the hold.
struct FolderFacts {
    bool reparsePoint = false;  // a junction, a symbolic link or any other reparse point
    std::string owner;          // its owner's security identifier, such as S-1-5-32-544
    // The owner is the user this process runs as, and that user is an administrator.
    bool ownerIsThisAdministrator = false;
    std::string identity;       // the volume's serial number and the folder's index on it
};

// The subkeys of a scratch key that stand in for the registry's roots while a library's
// registration is learned (see Host::registerInto), in this order.
inline constexpr const char* kRedirectedRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER",
                                                   "HKEY_USERS"};

// What calling a library's DllRegisterServer came to.
enum class RegistrationOutcome {
    Called,               // it ran and reported success
    NotALibrary,          // the file is no 32-bit library
    NotLoaded,            // a library that cannot be loaded: `reason` says why
    NoRegisterFunction,   // it exports no DllRegisterServer
    Failed,               // it reported a failure: `reason` holds its result
    NotRedirected,        // the roots could not be redirected: `reason` says why
    Crashed,              // it ended the process that called it: `reason` holds the exit code
    NoAnswer,             // it did not return within the time allowed
    NoProcess,            // no process to call it in could be started: `reason` says why
};

struct RegistrationCall {
    RegistrationOutcome outcome = RegistrationOutcome::NotLoaded;
    std::string reason;
};

// A file a search found: its name within its folder, and when it was last written (in
// 100-nanosecond steps since 1601, UTC, as Windows keeps file times).
struct FoundFile {
    std::string name;
    std::uint64_t lastWritten = 0;
};

// Text as Windows holds it (UTF-16), here in UTF-8, and whether the ANSI code page
// writes exactly that text: no best-fit letter, no default character.
struct WideText {
    std::string utf8;
    bool ansiExact = true;
};

// One registry value as the 8-bit registry functions give it.
struct RegistryValue {
    std::string name;
    std::uint32_t type = 0;
    std::string data;  // the bytes as stored; strings in the ANSI code page
    // Whether the name, and a string's text, read the same in UTF-16: the 8-bit
    // functions, and regedit's 8-bit export, put "?" for what the code page cannot write.
    bool ansiExact = true;
};

class Host {
public:
    virtual ~Host() = default;

    // Environment and places. Empty text stands for "unset" or "the call failed".
    virtual std::string environmentValue(const std::string& name) = 0;
    virtual std::string windowsDirectory() = 0;   // GetWindowsDirectoryA
    virtual std::string systemDirectory() = 0;    // GetSystemDirectoryA
    virtual std::string moduleFileName() = 0;     // the launcher's own path
    virtual const AnsiCodePage& codePage() = 0;
    // The same places read with the wide functions, to learn whether the 8-bit ones lost
    // anything: GetModuleFileNameW, GetEnvironmentVariableW.
    virtual WideText moduleFileNameWide() = 0;
    virtual WideText environmentValueWide(const std::string& name) = 0;
    virtual std::string commandLine() = 0;  // GetCommandLineA, as Windows gave it
    virtual std::string computerName() = 0;  // GetComputerNameA; empty when the call fails
    virtual std::uint32_t processId() = 0;   // this process's
    virtual std::uint64_t currentTime() = 0;  // the system time, as file times count it
    virtual void sleep(std::uint32_t milliseconds) = 0;
    // The security identifier of the user this process runs as, such as S-1-5-21-...-1001.
    virtual std::string userIdentity() = 0;
    // Bytes from the system's random number generator; false when it has none.
    virtual bool randomBytes(void* buffer, std::size_t size) = 0;
    // UTF-16 text (zeros included) in the ANSI code page; false when the code page cannot
    // write it exactly: no best-fit look-alike, no default character, and the 8-bit form
    // reads back as the same text.
    virtual bool ansiFromWide(std::u16string_view text, std::string& out) = 0;
    // 8-bit text in the ANSI code page as UTF-8, for the kit maker's words.
    virtual std::string utf8FromAnsi(const std::string& ansi) = 0;

    // Files.
    virtual bool fileExists(const std::string& path) = 0;  // false for a folder
    virtual bool folderExists(const std::string& path) = 0;  // the path itself, a link too
    virtual bool copyFile(const std::string& from, const std::string& to) = 0;  // overwrites
    virtual bool deleteFile(const std::string& path) = 0;
    virtual bool clearReadOnly(const std::string& path) = 0;
    // On failure these return null and put the system's reason into `reason`.
    virtual std::unique_ptr<ByteSource> openForReading(const std::string& path, std::string& reason) = 0;
    virtual std::unique_ptr<ByteSink> createForWriting(const std::string& path, std::string& reason) = 0;
    // An existing file, held with read access. On failure null, and the system's reason.
    virtual std::unique_ptr<HeldFile> holdFile(const std::string& path, std::string& reason) = 0;
    // A new, empty file in place of any old one, held with write access.
    virtual std::unique_ptr<HeldFile> createHeldFile(const std::string& path, std::string& reason) = 0;
    // Renames a file, replacing one of the new name, asking the system to write the
    // rename through to the medium. On failure the system's reason, and `busy` says whether
    // another program had one of the files open (a sharing violation or a denied access).
    virtual bool renameFile(const std::string& from, const std::string& to, std::string& reason, bool& busy) = 0;
    // Renames a file where no file of the new name stands, asking the system to write the rename
    // through to the medium; false, with the system's reason, when one stands there or it fails.
    virtual bool renameWithoutReplacing(const std::string& from, const std::string& to, std::string& reason) = 0;
    // Creates a folder; one that exists already counts as made. On failure the reason.
    virtual bool createFolder(const std::string& path, std::string& reason) = 0;
    // A new folder, where none stood, whose access list lets in the Administrators and SYSTEM
    // alone (everything made in it inherits that), owned by the Administrators. On failure
    // the reason; a path that exists already fails too.
    virtual bool createPrivateFolder(const std::string& path, std::string& reason) = 0;
    // The folder itself held, with what it is; null, with the reason, when it cannot be opened.
    virtual std::unique_ptr<HeldFolder> holdFolder(const std::string& path, FolderFacts& facts,
                                                   std::string& reason) = 0;
    // Removes an empty folder.
    virtual bool removeFolder(const std::string& path) = 0;
    // The files (no folders) in `folder` whose names match `pattern` (one "*" for any text);
    // none when the folder cannot be read.
    virtual std::vector<FoundFile> findFiles(const std::string& folder, const std::string& pattern) = 0;

    // Profile strings, read into a 2048-character buffer.
    virtual std::string profileString(const std::string& file, const std::string& section,
                                      const std::string& key) = 0;

    // Registry, as the class library's accessor uses it: keys opened with full access.
    virtual KeyId openKey(KeyId parent, const std::string& path) = 0;  // kNoKey on failure
    virtual void closeKey(KeyId key) = 0;
    virtual bool queryKeyInfo(KeyId key, std::uint32_t& subKeys, std::uint32_t& maxNameLength) = 0;
    virtual bool enumKey(KeyId key, std::uint32_t index, std::uint32_t bufferLength, std::string& name) = 0;
    virtual bool deleteKey(KeyId parent, const std::string& path) = 0;
    virtual bool keyExists(KeyId root, const std::string& path) = 0;  // read access is enough
    // Reading a key's contents; keys opened with read access only, closed with closeKey.
    virtual KeyId openKeyForReading(KeyId parent, const std::string& path) = 0;  // kNoKey on failure
    virtual bool queryValueCount(KeyId key, std::uint32_t& values) = 0;
    virtual bool enumValue(KeyId key, std::uint32_t index, RegistryValue& value) = 0;
    // False when the value does not exist or cannot be read.
    virtual bool queryValue(KeyId key, const std::string& name, RegistryValue& value) = 0;
    // Opens a key with full access, made with the keys above it where missing; kNoKey on
    // failure, and the system's reason.
    virtual KeyId createKey(KeyId parent, const std::string& path, std::string& reason) = 0;
    // The same for a key whose access list lets in the Administrators and SYSTEM alone (every key
    // made below it inherits that), owned by the Administrators; one that stood already is given
    // that access list too. A system that keeps no access lists (the Windows 98 line) makes it
    // plainly.
    virtual KeyId createPrivateKey(KeyId parent, const std::string& path, std::string& reason) = 0;
    // A value of a key opened with full access, written or deleted; on failure the reason.
    virtual bool setValue(KeyId key, const RegistryValue& value, std::string& reason) = 0;
    virtual bool deleteValue(KeyId key, const std::string& name) = 0;

    // Registers each library as RegSvr32 does (loaded, its DllRegisterServer called), but with
    // HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_USERS redirected to
    // subkeys of those names of `scratchPath`\N under `scratchRoot`, N the library's place in
    // the list from 0: what it writes lands there and nowhere else. The calls happen in a
    // process of their own, which a crash or a hang of a library ends without harm to this one
    // or to the other libraries' calls; all have ended when this returns. One result a library.
    virtual std::vector<RegistrationCall> registerInto(const std::vector<std::string>& libraries, KeyId scratchRoot,
                                                       const std::string& scratchPath) = 0;
    // Whether 64-bit programs see a registry view of their own here (64-bit Windows).
    virtual bool otherRegistryView() = 0;
    // The interfaces that registering the library's type library (RegisterTypeLib) enters under
    // HKEY_CLASSES_ROOT\Interface, on 64-bit Windows in both views: the dispatch and automation
    // interfaces it describes, as {IID} text; none when it carries no type library. Nothing is
    // registered.
    virtual std::vector<std::string> typeLibraryInterfaces(const std::string& library) = 0;

    // Processes. With an application path the program is started from exactly that file;
    // without one the system searches for the command line's first token.
    virtual bool executeCommand(const std::string& commandLine, bool hidden, bool wait,
                                const std::string& applicationPath = {}) = 0;
    virtual bool isAdministrator() = 0;
    // The lock's object in that place, made where none stands (owned by the Administrators, with
    // an access list that lets in the Administrators and SYSTEM alone) or opened where one does:
    // held while the result lives, null when it is neither. `facts` tells which.
    virtual std::unique_ptr<HeldLock> holdLock(LockPlace place, LockFacts& facts) = 0;

    // The modal message dialog. Its text is 8-bit in the ANSI code page, or UTF-8 for a
    // text that names what the code page cannot write.
    virtual BoxResult messageDlg(const std::string& text, BoxKind kind, BoxButtons buttons,
                                 TextCode code = TextCode::Ansi) = 0;
};

}  // namespace vantrel
