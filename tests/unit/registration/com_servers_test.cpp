// The kit's COM servers: the run-time files the run copies that register themselves are learned,
// recorded, registered as their copies in the system folder, and put back before the copies go.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_host.h"
#include "pe_image.h"
#include "staging/registration/registration_backup.h"
#include "staging/system_files/system_files.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const char kFolder[] = "C:\\WINDOWS\\Temp\\Vantrel.RUN";
const char kControl[] = "SOFTWARE\\Classes\\CLSID\\{C0FFEE00-0000-0000-0000-0000000000CF}";
const char kTypeLib[] = "SOFTWARE\\Classes\\TypeLib\\{C0FFEE00-0000-0000-0000-0000000000B4}";

std::string kit(const char* name) { return std::string("E:\\Kit\\dlls_etc\\") + name; }
std::string system32(const char* name) { return std::string("C:\\WINDOWS\\system32\\") + name; }

// A kit whose run-time files are text stand-ins but for three libraries: an ActiveX control and a
// library with a type library that register themselves, and a library that registers nothing.
struct Machine : FakeHost {
    Machine() {
        for (const char* name : kSystemFileNames) setFile(kit(name), std::string("stand-in for ") + name);
        setFile(kit("BORdbk70.dll"), libraryExporting({"DllRegisterServer", "DllUnregisterServer"}));
        setFile(kit("CFX32.OCX"), libraryExporting({"DllGetClassObject", "DllRegisterServer"}));
        setFile(kit("stdvcl40.dll"), libraryExporting({"DllRegisterServer"}));
        setFile(kit("VCFIDL32.DLL"), libraryExporting({"DllCanUnloadNow"}));
        folders.insert(kFolder);
        const std::string control = std::string("HKEY_CLASSES_ROOT\\") + (kControl + 17);
        servers["CFX32.OCX"].keys = {
            {control, {{"", "Formula One control"}}},
            {control + "\\InprocServer32", {{"", system32("CFX32.OCX")}, {"ThreadingModel", "Apartment"}}},
            {control + "\\Control", {}},
            {control + "\\ToolboxBitmap32", {{"", system32("CFX32.OCX") + ", 1"}}},
            {control + "\\MiscStatus", {{"", "0"}}},
        };
        servers["stdvcl40.dll"].keys = {
            {std::string("HKEY_CLASSES_ROOT\\") + (kTypeLib + 17) + "\\4.0\\0\\win32", {{"", system32("stdvcl40.dll")}}},
        };
    }
    std::string classes() { return dump(make(kLocalMachine, "SOFTWARE\\Classes")) + "|" + dump(make(kCurrentUser, "SOFTWARE\\Classes")); }
    std::size_t position(const std::string& event) {
        return std::find(events.begin(), events.end(), event) - events.begin();
    }
};

struct StagedRun {
    explicit StagedRun(Machine& m) : record(m, "Vantrel.RUN"), staging(m, record) {}
    RunRecord record;
    SystemFileStaging staging;
};

}  // namespace

TEST(ComServers, OnlyTheCopiesThatRegisterThemselvesAreRegisteredAndPutBackBeforeTheyGo) {
    Machine m;
    // The machine's own copy of one library, with its own registration: neither is the run's.
    m.setFile(system32("stdvcl40.dll"), libraryExporting({"DllRegisterServer"}));
    m.make(kLocalMachine, std::string(kTypeLib) + "\\4.0\\0\\win32").values[""] = "C:\\WINDOWS\\system32\\stdvcl40.dll";
    m.make(kLocalMachine, std::string(kTypeLib) + "\\4.0").values["Flags"] = "0";
    const std::string before = m.classes();
    CycleRecord record;
    StagedRun run(m);
    run.staging.prepare(record);
    // The debugger library by the file RegSvr32 is given, the one server the run copied by its copy.
    EXPECT_EQ(m.eventsStartingWith("registerInto"),
              (std::vector<std::string>{"registerInto " + kit("BORdbk70.dll"), "registerInto " + system32("CFX32.OCX")}));
    EXPECT_EQ(m.eventsStartingWith("run RegSvr32").size(), 1u);
    // Registered as RegSvr32 would have registered the copy, while the IDE runs.
    const RegistryNode* server = m.find(kLocalMachine, std::string(kControl) + "\\InprocServer32");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->values.at(""), system32("CFX32.OCX"));
    EXPECT_EQ(server->values.at("ThreadingModel"), "Apartment");
    EXPECT_NE(m.find(kLocalMachine, std::string(kControl) + "\\Control"), nullptr);
    EXPECT_TRUE(m.boxes.empty()) << m.boxes[0];

    m.events.clear();
    run.staging.cleanup(record);
    EXPECT_EQ(m.classes(), before);
    EXPECT_FALSE(m.has(system32("CFX32.OCX")));
    EXPECT_TRUE(m.has(system32("stdvcl40.dll")));
    // Its class went before its file.
    ASSERT_LT(m.position("deleteKey " + std::string(kControl)), m.events.size());
    EXPECT_LT(m.position("deleteKey " + std::string(kControl)), m.position("delete " + system32("CFX32.OCX")));
    EXPECT_TRUE(m.boxes.empty());
}

TEST(ComServers, AClassAnotherProductRegisteredElsewhereIsExactlyAsBeforeAfterwards) {
    Machine m;
    auto& own = m.make(kLocalMachine, std::string(kControl) + "\\InprocServer32");
    own.values[""] = "D:\\Other Product\\CFX32.OCX";
    own.values["ThreadingModel"] = "Both";
    m.make(kLocalMachine, kControl).values["AppID"] = "{another product's}";
    const std::string before = m.classes();
    CycleRecord record;
    StagedRun run(m);
    run.staging.prepare(record);
    EXPECT_EQ(m.find(kLocalMachine, std::string(kControl) + "\\InprocServer32")->values.at(""), system32("CFX32.OCX"));
    run.staging.cleanup(record);
    EXPECT_EQ(m.classes(), before);
}

TEST(ComServers, ServersThatCannotBeLearnedFromAreNamedInOneWarningAndCopiedUnregistered) {
    Machine m;
    m.setFile(kit("OC30.DLL"), libraryExporting({"DllRegisterServer"}));
    m.servers["OC30.DLL"].call = {RegistrationOutcome::Crashed, "0xC0000005"};
    m.servers["stdvcl40.dll"].call = {RegistrationOutcome::NoAnswer, {}};
    const std::string before = m.classes();
    CycleRecord record;
    StagedRun run(m);
    run.staging.prepare(record);
    ASSERT_EQ(m.boxes.size(), 1u);
    EXPECT_EQ(m.boxes[0], "Vantrel could not register these run-time files for this run, as the IDE's installation "
                          "would have: OC30.DLL (its DllRegisterServer ended the process that called it (exit code "
                          "0xC0000005)), stdvcl40.dll (its DllRegisterServer did not return). The IDE may not find the "
                          "controls and type libraries in them.");
    // Copied all the same; the others registered; the debugger library registered by RegSvr32.
    EXPECT_TRUE(m.has(system32("OC30.DLL")));
    EXPECT_NE(m.find(kLocalMachine, std::string(kControl) + "\\InprocServer32"), nullptr);
    EXPECT_EQ(m.find(kLocalMachine, kTypeLib), nullptr);
    EXPECT_EQ(m.eventsStartingWith("run RegSvr32").size(), 1u);
    run.staging.cleanup(record);
    EXPECT_EQ(m.classes(), before);
    EXPECT_EQ(m.boxes.size(), 1u);
}

TEST(ComServers, AKilledRunsServersArePutBackByTheNextStart) {
    Machine m;
    m.otherView = true;
    m.localMachineOther.children["SOFTWARE"].children["Classes"].children["Interface"];  // as on every 64-bit Windows
    m.servers["stdvcl40.dll"].keys["HKEY_CLASSES_ROOT\\Interface\\{C0FFEE00-0000-0000-0000-0000000000A1}"] = {
        {"", "IStrings"}};
    m.servers["stdvcl40.dll"].interfaces = {"{C0FFEE00-0000-0000-0000-0000000000A1}"};
    const std::string before = m.classes(), otherBefore = FakeHost::dump(m.localMachineOther);
    {
        CycleRecord record;
        StagedRun run(m);
        run.staging.prepare(record);
    }
    // Both views hold the interface while the run is staged, as RegSvr32 would have left them.
    ASSERT_NE(FakeHost::dump(m.localMachineOther), otherBefore);
    ASSERT_NE(m.classes(), before);
    RunRecord record(m, "Vantrel.RUN");
    EXPECT_TRUE(putBackRecordedRegistration(m, record, true));
    EXPECT_EQ(m.classes(), before);
    EXPECT_EQ(FakeHost::dump(m.localMachineOther), otherBefore);
    EXPECT_FALSE(record.has(kRecordRegistration));
}
