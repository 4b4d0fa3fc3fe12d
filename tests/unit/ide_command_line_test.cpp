// What follows the launcher's own name on its command line reaches the IDE unchanged.
#include <gtest/gtest.h>

#include "launcher/ide_command_line.h"

using vantrel::ideCommandLine;

// Each row gives ideCommandLine a whole launcher command line and expects the quoted IDE path plus
// what followed the launcher's name, with no trailing blank when nothing did.
TEST(IdeCommandLine, ArgumentsFollowTheQuotedIdePathAfterOneBlank) {
    struct Case {
        const char* launcher;
        const char* ide;
    };
    // Only the gap before the first argument shrinks to one blank; later double blanks stay. A
    // closing quote ends the name even without a blank after it, and an unclosed one swallows the
    // rest.
    const Case cases[] = {
        {"\"E:\\Kit\\Vantrel.exe\"", "\"I\\d.exe\""},
        {"\"E:\\Kit\\Vantrel.exe\"   ", "\"I\\d.exe\""},
        {"E:\\Kit\\Vantrel.exe", "\"I\\d.exe\""},
        {"\"E:\\My Kit\\Vantrel.exe\" \"C:\\Work\\My Project.dpr\"", "\"I\\d.exe\" \"C:\\Work\\My Project.dpr\""},
        {"E:\\Kit\\Vantrel.exe \"My Project.dpr\" -ns", "\"I\\d.exe\" \"My Project.dpr\" -ns"},
        {"Vantrel.exe\t  a  \"b c\"  \"d\\\"\" ", "\"I\\d.exe\" a  \"b c\"  \"d\\\"\" "},
        {"\"E:\\Kit\\Vantrel.exe\"Project1.dpr", "\"I\\d.exe\" Project1.dpr"},
        {"\"E:\\unclosed quote", "\"I\\d.exe\""},
    };
    for (const Case& c : cases) EXPECT_EQ(ideCommandLine("I\\d.exe", c.launcher), c.ide) << c.launcher;
}
