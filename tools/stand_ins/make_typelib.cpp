// Writes a stand-in COM server's type library: one dual interface, as a COM server's type
// library describes what it offers. Run once under Wine to make the files the stand-ins' .rc
// files embed, as a COM server carries its type library:
//
//   wine make_typelib.exe OUTPUT.tlb                       the debugger library's (debugger.tlb)
//   wine make_typelib.exe OUTPUT.tlb LIBID IID NAME        another's, e.g. control.tlb
//
// Exit code 0 when the file was written.
#include <windows.h>
#include <oleauto.h>

#include <string>

namespace {

const GUID kLibrary = {0x6a1d0b7e, 0x3c55, 0x4f0b, {0x9e, 0x2a, 0x7b, 0x1d, 0x2c, 0x3e, 0x4f, 0x51}};
const GUID kInterface = {0x6a1d0b7e, 0x3c55, 0x4f0b, {0x9e, 0x2a, 0x7b, 0x1d, 0x2c, 0x3e, 0x4f, 0x52}};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 5) return 2;
    GUID libraryId = kLibrary, interfaceId = kInterface;
    std::wstring name = L"VantrelStandInDebugger";
    if (argc == 5) {
        if (FAILED(IIDFromString(argv[2], &libraryId)) || FAILED(IIDFromString(argv[3], &interfaceId))) return 2;
        name = argv[4];
    }
    const std::wstring interfaceName = L"I" + name;
    ICreateTypeLib2* library = nullptr;
    if (FAILED(CreateTypeLib2(SYS_WIN32, argv[1], &library))) return 1;
    library->SetGuid(libraryId);
    library->SetName(const_cast<LPOLESTR>(name.c_str()));
    library->SetVersion(1, 0);
    library->SetLcid(0);
    ICreateTypeInfo* info = nullptr;
    bool made = SUCCEEDED(library->CreateTypeInfo(const_cast<LPOLESTR>(interfaceName.c_str()), TKIND_DISPATCH, &info));
    if (made) {
        info->SetGuid(interfaceId);
        info->SetTypeFlags(TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION);
        ITypeLib* standard = nullptr;
        ITypeInfo* dispatch = nullptr;
        HREFTYPE reference = 0;
        made = SUCCEEDED(LoadRegTypeLib(IID_StdOle, 2, 0, 0, &standard)) &&
               SUCCEEDED(standard->GetTypeInfoOfGuid(IID_IDispatch, &dispatch)) &&
               SUCCEEDED(info->AddRefTypeInfo(dispatch, &reference)) && SUCCEEDED(info->AddImplType(0, reference)) &&
               SUCCEEDED(info->LayOut());
        if (dispatch) dispatch->Release();
        if (standard) standard->Release();
        info->Release();
    }
    made = made && SUCCEEDED(library->SaveAllChanges());
    library->Release();
    return made ? 0 : 1;
}
