// A library that registers itself, told from its headers and export table.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "pe_image.h"
#include "staging/registration/self_registering.h"

using namespace vantrel;
using namespace vantrel::testing;

// Builds file contents in memory, serves them through a StringSource and compares the answer of
// exportsDllRegisterServer with the one in the table. The default Image is the case that
// registers; the other image cases change one field of it or cut its bytes short, so a failing row
// points straight at the property that was misjudged.
TEST(SelfRegistering, ToldFromTheHeadersAndTheExportTable) {
    struct Case {
        const char* what;
        std::string bytes;
        bool registers;
    };
    const auto with = [](auto change) {
        Image i;
        change(i);
        return image(i);
    };
    const Case cases[] = {
        {"a COM server", image({}), true},
        {"a library that exports other functions",
         with([](Image& i) { i.exports = {"DllCanUnloadNow", "DllRegisterServerEx", "Register"}; }), false},
        {"a library that exports nothing", with([](Image& i) { i.exportTable = false; }), false},
        {"a program, no library", with([](Image& i) { i.dll = false; }), false},
        {"a 64-bit library", with([](Image& i) { i.machine = 0x8664; }), false},
        {"a PE32+ header", with([](Image& i) { i.magic = 0x20b; }), false},
        {"a text file", "Vantrel test stand-in for the run-time file AMERICAN.VTD\r\n", false},
        {"an empty file", "", false},
        {"cut off in its export table", image({}).substr(0, 0x420), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A limit of 7 bytes splits header fields and export names between reads; the answer must
        // match the one for npos, which sets no such limit.
        for (std::size_t piece : {std::string::npos, std::size_t(7)}) {
            StringSource source(c.bytes, piece);
            EXPECT_EQ(exportsDllRegisterServer(source), c.registers);
        }
    }
}
