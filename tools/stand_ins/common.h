#pragma once
// Small helpers shared by the test stand-ins. They are test tools, not part of
// the launcher, so they may use the C runtime freely.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace standin {

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

struct KeyCloser {
    void operator()(HKEY k) const { RegCloseKey(k); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// Reports are one line per item: backslashes and line breaks are escaped.
inline std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

inline std::string envValue(const char* name) {
    DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0) return {};
    std::string value(size, '\0');
    DWORD got = GetEnvironmentVariableA(name, value.data(), size);
    value.resize(got < size ? got : 0);
    return value;
}

inline std::string modulePath(HMODULE module) {
    char buffer[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
    return std::string(buffer, n);
}

inline std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The path from the environment variable, or the file of that name beside this program.
inline std::string pathFromEnvOrBeside(const char* variable, const char* fileName) {
    std::string fromEnv = envValue(variable);
    if (!fromEnv.empty()) return fromEnv;
    return folderOf(modulePath(nullptr)) + "\\" + fileName;
}

inline bool fileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Appends text and flushes it to disk, shared so that a test reading the file
// at the same moment sees whole lines.
inline bool appendToFile(const std::string& path, const std::string& text) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        UniqueHandle file(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) {
            file.release();
            Sleep(10);
            continue;
        }
        DWORD written = 0;
        bool ok = WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
        FlushFileBuffers(file.get());
        return ok;
    }
    return false;
}

inline std::string readFile(const std::string& path) {
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        return {};
    }
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
    return content;
}

// The log of the stand-in libraries' calls: VANTREL_REGSVR_LOG, else C:\vantrel_regsvr.log (outside
// the temporary and the system folder, so the launcher's cleanup never touches it; and the one
// place a library learned in the launcher's learner logs to, whose environment is the system's).
inline std::string callLogPath() {
    const std::string path = envValue("VANTREL_REGSVR_LOG");
    return path.empty() ? "C:\\vantrel_regsvr.log" : path;
}

// One token of a command line, split the way the C runtime does it, with the
// offset just after the token so a caller can keep the rest verbatim.
struct Token {
    std::string text;
    std::size_t end;
};

inline std::vector<Token> tokenize(const std::string& line) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string text;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '"') {
                quoted = !quoted;
            } else {
                text += line[i];
            }
            ++i;
        }
        tokens.push_back({text, i});
    }
    return tokens;
}

// The command line after its first token (the program), leading blanks dropped.
inline std::string argumentsOf(const std::string& line) {
    auto tokens = tokenize(line);
    if (tokens.empty()) return {};
    std::size_t i = tokens[0].end;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return line.substr(i);
}

}  // namespace standin
