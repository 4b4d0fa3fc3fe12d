// Prints what Windows reads from an executable's resources: the version strings and the
// application manifest. Used by the tests to check the released exe.
//
//   exe_resources.exe FILE
//
// Output: NAME=VALUE lines for the version strings, FixedFileVersion=a.b.c.d, then
// "Manifest:" followed by the manifest's bytes. Exit code 0 when both the version
// resource and the manifest were found, 1 when either is missing, 2 on bad usage.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

struct ModuleFreer {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using UniqueModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer>;

bool printVersion(const char* file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    if (!size) return false;
    std::vector<char> info(size);
    if (!GetFileVersionInfoA(file, 0, size, info.data())) return false;

    struct Translation {
        WORD language, codePage;
    }* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &length) ||
        length < sizeof(Translation))
        return false;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04x%04x\\", translations->language,
                  translations->codePage);
    for (const char* name : {"ProductName", "FileDescription", "FileVersion", "ProductVersion", "OriginalFilename",
                             "InternalName", "LegalCopyright"}) {
        char* value = nullptr;
        UINT valueLength = 0;
        if (VerQueryValueA(info.data(), (std::string(prefix) + name).c_str(), reinterpret_cast<void**>(&value),
                           &valueLength) &&
            valueLength)
            std::printf("%s=%s\n", name, value);
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    if (VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedLength) && fixed)
        std::printf("FixedFileVersion=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return true;
}

bool printManifest(const char* file) {
    // As a data file: the exe is read, not run, so its imports and entry point stay out of it.
    UniqueModule module(LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return false;
    HRSRC resource = FindResourceA(module.get(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    if (!resource) return false;
    const DWORD length = SizeofResource(module.get(), resource);
    HGLOBAL loaded = LoadResource(module.get(), resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return false;
    std::printf("Manifest:\n");
    std::fwrite(bytes, 1, length, stdout);
    std::printf("\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: exe_resources FILE\n");
        return 2;
    }
    const bool version = printVersion(argv[1]);
    const bool manifest = printManifest(argv[1]);
    std::fflush(stdout);
    return version && manifest ? 0 : 1;
}
