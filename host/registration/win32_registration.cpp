// A library registered with the registry's roots redirected, to learn what its registration
// writes without writing it to the machine: in a process of our own program started for it, so
// that a library that crashes or hangs there takes only that process with it.
#include "host/registration/win32_registration.h"

#include "host/registration_learner.h"
#include "host/base/win32_handles.h"
#include "host/base/win32_key_id.h"
#include "host/base/win32_proc_address.h"
#include "host/processes/win32_process_runner.h"
#include "host/text/win32_system_message.h"
#include "host/text/win32_wide_text.h"

#include <cstdint>
#include <string>
#include <vector>

#include <oleauto.h>  // after <windows.h>, which it needs

namespace vantrel::win32 {

namespace {

// What the learner is to do comes through a pipe it inherits, whose handle its environment
// names: "root|scratch path|N|library|library...", each library registered into the scratch
// key's subkey of its number, from N on. The variable alone asks for nothing: a program without
// administrator rights can set variables for an elevated start (the user's own environment in
// the registry), but it cannot put a pipe among that start's handles.
constexpr wchar_t kLearnerVariable[] = L"VANTREL_LEARN_REGISTRATION";
// Far above any request: a few paths of at most 32767 characters each.
constexpr DWORD kLargestRequest = 1 << 20;
// Written by the learner into each library's scratch key: "N reason", N the RegistrationOutcome.
constexpr char kOutcomeValue[] = "Vantrel learned";
// Far more than any registration takes, even on a slow machine under load; a library that
// takes longer hangs. Each library has this long: the clock starts again as each one is done.
constexpr DWORD kLearningTime = 30000;
// How often the learner's progress is looked at while it runs.
constexpr DWORD kProgressLook = 250;

// One of the registry's roots redirected for as long as this lives.
class RootRedirection {
public:
    RootRedirection(HKEY root, HKEY to) : root_(root), status_(RegOverridePredefKey(root, to)) {}
    RootRedirection(const RootRedirection&) = delete;
    RootRedirection& operator=(const RootRedirection&) = delete;
    ~RootRedirection() {
        if (status_ == ERROR_SUCCESS) RegOverridePredefKey(root_, nullptr);
    }
    LONG status() const { return status_; }

private:
    HKEY root_;
    LONG status_;
};

// RegSvr32 sets OLE up before it calls a library; so do we. ole32 is loaded for the call alone,
// so that the launcher's own start does not pay for it.
class OleForTheCall {
public:
    OleForTheCall() : ole_(LoadLibraryA("ole32.dll")) {
        if (!ole_) return;
        using Initialize = HRESULT(WINAPI*)(LPVOID);
        if (auto initialize = procAddress<Initialize>(ole_.get(), "OleInitialize"))
            initialized_ = SUCCEEDED(initialize(nullptr));
    }
    OleForTheCall(const OleForTheCall&) = delete;
    OleForTheCall& operator=(const OleForTheCall&) = delete;
    ~OleForTheCall() {
        using Uninitialize = void(WINAPI*)();
        if (initialized_)
            if (auto uninitialize = procAddress<Uninitialize>(ole_.get(), "OleUninitialize"))
                uninitialize();
    }

private:
    UniqueLibrary ole_;
    bool initialized_ = false;
};

// The roots kRedirectedRoots names, in its order.
const HKEY kRoots[] = {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS};

// As results and identifiers are written everywhere: upper-case digits, all of them.
void appendHex(std::string& text, unsigned long value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += "0123456789ABCDEF"[(value >> shift) & 15];
}

// In the learner: libraries are looked for in the system folder and, for each library while it
// is loaded, its own folder; never in the current folder or on PATH, which a user can set for an
// elevated start. False where Windows has no such search (Windows XP, Vista and 7 without
// KB2533623): there the learner runs in the system folder with a PATH of the system's folders.
bool searchOwnAndSystemFolders() {
    using SetDefault = BOOL(WINAPI*)(DWORD);
    const auto setDefault = procAddress<SetDefault>(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    return setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
}

// The library loaded as the search allows, its own folder added for what it loads itself while
// `ownFolder` lives.
HMODULE loadLibrary(const std::string& library, bool ownSearch, UniqueDllDirectory& ownFolder) {
    if (!ownSearch) {
        // As RegSvr32 loads it: the libraries it needs are looked for beside it first.
        return LoadLibraryExA(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    using AddDirectory = void*(WINAPI*)(PCWSTR);
    const std::wstring path = toWide(library, CP_ACP);
    if (const auto add = procAddress<AddDirectory>(GetModuleHandleA("kernel32.dll"), "AddDllDirectory"))
        ownFolder.reset(add(path.substr(0, path.find_last_of(L'\\')).c_str()));
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// In the learner's own process: the library called with every root redirected into `scratch`.
RegistrationCall callRedirected(const std::string& library, HKEY scratch, bool ownSearch) {
    UniqueKey standIns[4];
    for (int i = 0; i < 4; ++i) {
        HKEY key = nullptr;
        const LONG status = RegCreateKeyExA(scratch, kRedirectedRoots[i], 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) return {RegistrationOutcome::NotRedirected, systemMessage(status)};
        standIns[i].reset(key);
    }

    OleForTheCall ole;
    // Every root, or none: a write through one left alone would reach the machine. The library is
    // loaded, called and freed while they stay redirected, so that what it writes as it loads or
    // unloads is learned too.
    RootRedirection classes(kRoots[0], standIns[0].get()), machine(kRoots[1], standIns[1].get()),
        user(kRoots[2], standIns[2].get()), users(kRoots[3], standIns[3].get());
    for (const RootRedirection* r : {&classes, &machine, &user, &users})
        if (r->status() != ERROR_SUCCESS) return {RegistrationOutcome::NotRedirected, systemMessage(r->status())};
    HRESULT result;
    {
        UniqueDllDirectory ownFolder;  // taken out of the search once the library is freed
        UniqueLibrary loaded(loadLibrary(library, ownSearch, ownFolder));
        if (!loaded) {
            const DWORD error = GetLastError();
            if (error == ERROR_BAD_EXE_FORMAT) return {RegistrationOutcome::NotALibrary, {}};
            return {RegistrationOutcome::NotLoaded, systemMessage(error)};
        }
        using RegisterServer = HRESULT(STDAPICALLTYPE*)();
        const auto registerServer = procAddress<RegisterServer>(loaded.get(), "DllRegisterServer");
        if (!registerServer) return {RegistrationOutcome::NoRegisterFunction, {}};
        result = registerServer();
    }
    if (FAILED(result)) {
        std::string code = "0x";
        appendHex(code, static_cast<DWORD>(result), 8);
        return {RegistrationOutcome::Failed, code};
    }
    return {RegistrationOutcome::Called, {}};
}

std::wstring systemFolder(UINT(WINAPI* where)(LPWSTR, UINT)) {
    wchar_t folder[MAX_PATH + 1];
    const UINT length = where(folder, MAX_PATH + 1);
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(folder, length);
}

// The learner's whole environment, as CreateProcessW takes it: the system's own folders and the
// number of its pipe. Nothing of ours: a user can set variables for an elevated start, PATH
// among them, where a library would look for what it loads.
std::wstring learnerEnvironment(const std::wstring& system, const std::wstring& windows, HANDLE request) {
    std::wstring block;
    auto add = [&block](const wchar_t* name, const std::wstring& value) {
        block.append(name).append(L"=").append(value).push_back(L'\0');
    };
    // In the order Windows keeps them: by name, without regard to case.
    add(L"PATH", system + L";" + windows);
    add(L"SystemDrive", windows.substr(0, 2));
    add(L"SystemRoot", windows);
    add(kLearnerVariable, toWide(std::to_string(reinterpret_cast<std::uintptr_t>(request)), CP_ACP));
    add(L"windir", windows);
    block.push_back(L'\0');
    return block;
}

// The one handle a child is to inherit, named to Windows where it lets a parent do so (Windows
// Vista and later); elsewhere the child inherits every inheritable handle of ours.
class InheritedHandles {
public:
    explicit InheritedHandles(HANDLE only) : only_(only) {
        const HMODULE kernel = GetModuleHandleA("kernel32.dll");
        using Initialize = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T);
        using Update = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T);
        const auto initialize = procAddress<Initialize>(kernel, "InitializeProcThreadAttributeList");
        const auto update = procAddress<Update>(kernel, "UpdateProcThreadAttribute");
        delete_ = procAddress<Delete>(kernel, "DeleteProcThreadAttributeList");
        if (!initialize || !update || !delete_) return;
        SIZE_T size = 0;
        initialize(nullptr, 1, 0, &size);
        buffer_.resize(size);
        const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
        if (size == 0 || !initialize(list, 1, 0, &size)) return;
        list_ = list;
        // The list points at only_, which lives as long as it does.
        if (!update(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &only_, sizeof only_, nullptr, nullptr)) {
            delete_(list_);
            list_ = nullptr;
        }
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    ~InheritedHandles() {
        if (list_) delete_(list_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

private:
    using Delete = VOID(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST);
    HANDLE only_;
    std::vector<char> buffer_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    Delete delete_ = nullptr;
};

// A job that ends every process in it once its last handle goes: when we end, however we end.
UniqueHandle killingJob() {
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job && !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        job.reset();
    return job;
}

// The learner and the job that ends it with us. The job closes last.
struct Learner {
    UniqueHandle job;
    UniqueHandle process;
};

// Our own program started to learn, told what to do through the pipe end `request`, which is all
// it inherits: in the system folder, with the system's environment, in a job that ends it when we
// end (a learner left running would go on writing while the next start puts the keys back). False
// with the system's reason when it cannot be started.
bool startLearner(const std::wstring& program, HANDLE request, Learner& learner, std::string& reason) {
    const std::wstring system = systemFolder(GetSystemDirectoryW), windows = systemFolder(GetWindowsDirectoryW);
    if (program.empty() || system.empty() || windows.empty()) {
        reason = systemMessage(GetLastError());
        return false;
    }
    std::wstring environment = learnerEnvironment(system, windows, request);
    std::wstring commandLine = L"\"" + program + L"\"";
    const InheritedHandles inherited(request);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = inherited.list() ? sizeof startup : sizeof startup.StartupInfo;
    startup.lpAttributeList = inherited.list();
    // Suspended until it is in the job, so that nothing of it runs outside.
    const DWORD flags = NORMAL_PRIORITY_CLASS | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                        (inherited.list() ? EXTENDED_STARTUPINFO_PRESENT : 0);
    learner.job = killingJob();
    PROCESS_INFORMATION started{};
    auto start = [&](DWORD more) {
        return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags | more,
                              environment.data(), system.c_str(), &startup.StartupInfo, &started) != FALSE;
    };
    // A launcher that some system runs in a job of its own: before Windows 8 a process is in one
    // job only, so the learner leaves that one where it allows.
    BOOL inJob = FALSE;
    if (!(IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) && inJob && start(CREATE_BREAKAWAY_FROM_JOB)) &&
        !start(0)) {
        reason = systemMessage(GetLastError());
        return false;
    }
    learner.process.reset(started.hProcess);
    const UniqueHandle thread(started.hThread);
    // Where no job of ours can hold it (a job that lets nothing leave, before Windows 8), it stays
    // in the launcher's.
    if (learner.job && !AssignProcessToJobObject(learner.job.get(), learner.process.get())) learner.job.reset();
    ResumeThread(thread.get());
    return true;
}

// What the learner wrote beside library `n`'s scratch keys once its call returned: "N reason".
bool learnedOutcome(KeyId scratchRoot, const std::string& scratchPath, std::size_t n, RegistrationCall& call) {
    HKEY opened = nullptr;
    const std::string scratch = scratchPath + "\\" + std::to_string(n);
    if (RegOpenKeyExA(hkeyOf(scratchRoot), scratch.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
    const UniqueKey key(opened);
    char outcome[512] = {};
    DWORD size = sizeof outcome - 1, type = 0;
    if (RegQueryValueExA(opened, kOutcomeValue, nullptr, &type, reinterpret_cast<BYTE*>(outcome), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ || outcome[0] < '0' || outcome[0] > '9')
        return false;
    call = {static_cast<RegistrationOutcome>(outcome[0] - '0'), outcome[1] == ' ' ? outcome + 2 : ""};
    return true;
}

}  // namespace

std::wstring ownProgramPath() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<RegistrationCall> registerInProcessOfOurOwn(const std::vector<std::string>& libraries, KeyId scratchRoot,
                                                     const std::string& scratchPath) {
    std::vector<RegistrationCall> calls(libraries.size());
    // Our own program again, told what to do through its pipe: the command line stays the IDE's,
    // and nothing a user could type or set makes the launcher load a library. One process calls
    // them all, one after another; after a crash or a hang, another calls the rest.
    const std::wstring program = ownProgramPath();
    for (std::size_t next = 0; next < libraries.size();) {
        std::string asked = std::to_string(scratchRoot) + "|" + scratchPath + "|" + std::to_string(next);
        for (std::size_t i = next; i < libraries.size(); ++i) asked += "|" + libraries[i];
        // The pipe's end the learner reads is the only handle of ours it inherits.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        HANDLE reading = nullptr, writing = nullptr;
        const bool piped = asked.size() < kLargestRequest &&
                           CreatePipe(&reading, &writing, &inherited, static_cast<DWORD>(asked.size()) + 1);
        UniqueHandle requestIn(piped ? reading : nullptr), requestOut(piped ? writing : nullptr);
        Learner learner;
        std::string reason;
        if (!piped || !SetHandleInformation(writing, HANDLE_FLAG_INHERIT, 0) ||
            !startLearner(program, reading, learner, reason)) {
            if (reason.empty()) reason = systemMessage(GetLastError());
            for (std::size_t i = next; i < libraries.size(); ++i) calls[i] = {RegistrationOutcome::NoProcess, reason};
            break;
        }
        const HANDLE process = learner.process.get();
        // Both ends of ours closed once it is written, so that the learner reads to its end. A
        // learner that has ended already takes nothing, and counts as ended.
        requestIn.reset();
        DWORD written = 0;
        WriteFile(requestOut.get(), asked.data(), static_cast<DWORD>(asked.size()), &written, nullptr);
        requestOut.reset();
        std::size_t done = next;
        std::size_t outOfTime = libraries.size();  // none
        DWORD since = GetTickCount();
        bool ended = false;
        while (!(ended = waitAnswering(process, kProgressLook))) {
            const std::size_t before = done;
            while (done < libraries.size() && learnedOutcome(scratchRoot, scratchPath, done, calls[done])) ++done;
            if (done != before) {
                since = GetTickCount();
            } else if (GetTickCount() - since >= kLearningTime) {
                outOfTime = done;
                TerminateProcess(process, ERROR_TIMEOUT);
                WaitForSingleObject(process, INFINITE);
                break;
            }
        }
        while (next < libraries.size() && learnedOutcome(scratchRoot, scratchPath, next, calls[next])) ++next;
        if (next == libraries.size()) break;
        // The one it was calling when the process ended, or when its time ran out. One that
        // answered as its time ran out is no hang: the rest are called again.
        if (ended) {
            DWORD code = 0;
            GetExitCodeProcess(process, &code);
            std::string text = "0x";
            appendHex(text, code, 8);
            calls[next] = {RegistrationOutcome::Crashed, text};
        } else if (next == outOfTime) {
            calls[next] = {RegistrationOutcome::NoAnswer, {}};
        } else {
            continue;
        }
        ++next;
    }
    return calls;
}

bool otherRegistryView() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

namespace {

// As the registry names an interface: {6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F52}.
std::string guidText(const GUID& guid) {
    std::string text = "{";
    appendHex(text, guid.Data1, 8);
    text += '-';
    appendHex(text, guid.Data2, 4);
    text += '-';
    appendHex(text, guid.Data3, 4);
    text += '-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2) text += '-';
        appendHex(text, guid.Data4[i], 2);
    }
    return text + "}";
}

}  // namespace

std::vector<std::string> typeLibraryInterfaces(const std::string& library) {
    std::vector<std::string> interfaces;
    // oleaut32 for this alone, as ole32 for the registration: the launcher's start does not pay for it.
    const UniqueLibrary automation(LoadLibraryA("oleaut32.dll"));
    using LoadTypeLibrary = HRESULT(WINAPI*)(LPCOLESTR, REGKIND, ITypeLib**);
    const auto load = procAddress<LoadTypeLibrary>(automation.get(), "LoadTypeLibEx");
    ITypeLib* loaded = nullptr;
    if (!load || FAILED(load(toWide(library, CP_ACP).c_str(), REGKIND_NONE, &loaded))) return interfaces;
    const UniqueCom<ITypeLib> types(loaded);
    for (UINT i = 0, count = types->GetTypeInfoCount(); i < count; ++i) {
        ITypeInfo* info = nullptr;
        if (FAILED(types->GetTypeInfo(i, &info))) continue;
        const UniqueCom<ITypeInfo> owned(info);
        TYPEATTR* attributes = nullptr;
        if (FAILED(info->GetTypeAttr(&attributes))) continue;
        // What RegisterTypeLib enters under Interface: dispatch interfaces, and interfaces marked
        // for automation or as dual.
        if (attributes->typekind == TKIND_DISPATCH ||
            (attributes->typekind == TKIND_INTERFACE &&
             (attributes->wTypeFlags & (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL))))
            interfaces.push_back(guidText(attributes->guid));
        info->ReleaseTypeAttr(attributes);
    }
    return interfaces;
}

// In the learner: the request from the pipe the variable names, which must be a pipe among this
// process's handles, read to its end.
bool readRequest(std::string& asked) {
    wchar_t value[24] = {};
    const DWORD length = GetEnvironmentVariableW(kLearnerVariable, value, 24);
    if (length == 0 || length >= 24) return false;
    std::uintptr_t number = 0;
    for (DWORD i = 0; i < length; ++i) {
        if (value[i] < L'0' || value[i] > L'9') return false;
        number = number * 10 + static_cast<std::uintptr_t>(value[i] - L'0');
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(number);
    if (number == 0 || GetFileType(handle) != FILE_TYPE_PIPE) return false;
    const UniqueHandle pipe(handle);
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        asked.append(buffer, read);
        if (asked.size() > kLargestRequest) return false;
    }
    return !asked.empty();
}

// In the learner: what the launcher asked for, each library called in turn, and what each call
// came to written beside its scratch keys. Only a crash or a hang leaves nothing there.
int learnAsAsked() {
    // A crash ends this process at once, with no box that would wait for a user.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const bool ownSearch = searchOwnAndSystemFolders();  // before any library is loaded
    std::string asked;
    if (!readRequest(asked)) return 1;
    std::vector<std::string> fields;
    for (std::size_t start = 0; start <= asked.size();) {
        const std::size_t bar = std::min(asked.find('|', start), asked.size());
        fields.push_back(asked.substr(start, bar - start));
        start = bar + 1;
    }
    if (fields.size() < 4) return 1;
    const KeyId root = std::strtoul(fields[0].c_str(), nullptr, 10);
    if (root != kLocalMachine && root != kCurrentUser) return 1;
    const unsigned long first = std::strtoul(fields[2].c_str(), nullptr, 10);
    for (std::size_t i = 3; i < fields.size(); ++i) {
        HKEY opened = nullptr;
        const std::string scratchPath = fields[1] + "\\" + std::to_string(first + i - 3);
        if (RegCreateKeyExA(hkeyOf(root), scratchPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &opened, nullptr) != ERROR_SUCCESS)
            return 1;
        const UniqueKey scratch(opened);
        const RegistrationCall call = callRedirected(fields[i], scratch.get(), ownSearch);
        const std::string outcome = std::to_string(static_cast<int>(call.outcome)) + " " + call.reason;
        RegSetValueExA(scratch.get(), kOutcomeValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(outcome.c_str()),
                       static_cast<DWORD>(outcome.size() + 1));
    }
    return 0;
}

}  // namespace vantrel::win32

namespace vantrel {

bool startedToLearnRegistration() {
    return GetEnvironmentVariableW(win32::kLearnerVariable, nullptr, 0) > 0;
}

int learnRegistrationAsAsked() {
    return win32::learnAsAsked();
}

}  // namespace vantrel
