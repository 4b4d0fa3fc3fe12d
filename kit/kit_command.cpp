#include "kit/kit_command.h"

#include "kit/check_kit.h"
#include "kit/console_report.h"
#include "kit/kit_folder.h"
#include "kit/make_kit.h"
#include "staging/ascii_case.h"

namespace vantrel {

namespace {

// Each line within the 80 columns of a new console window.
constexpr const char* kUsage[] = {
    "Makes a launcher folder for Vantrel.exe from the IDE installed on this machine,",
    "or checks one.",
    "",
    "  VantrelKit make TARGET    copies the installed IDE, its registry keys and its",
    "                            run-time files into TARGET, a new or empty folder,",
    "                            then checks it",
    "  VantrelKit check FOLDER   says whether the launcher folder FOLDER can run",
    "",
    "Exit code: 0 done, 1 a fault was found or met, 2 a wrong command line.",
};

// Asked for, on standard output; after a wrong command line, on standard error with it.
int usage(Console& console, int code) {
    for (const char* line : kUsage) code == 0 ? console.out(line) : console.err(line);
    return code;
}

// "E:\My Kit\" in quotation marks reaches us as E:\My Kit" (backslash and quotation mark
// read as an escaped mark); no path holds a quotation mark, so the user meant the backslash.
std::string folderArgument(const std::string& argument) {
    return !argument.empty() && argument.back() == '"' ? argument.substr(0, argument.size() - 1) + "\\" : argument;
}

}  // namespace

int runKitCommand(ConsoleProgram& program) {
    const std::vector<std::string>& args = program.arguments;
    ConsoleReport report(program.console);
    if (args.empty()) return usage(program.console, kWrongCommandLine);
    const std::string& verb = args[0];
    if (args.size() == 1 &&
        (verb == "/?" || verb == "-?" || verb == "-h" || verb == "--help" || equalNoCase(verb, "help")))
        return usage(program.console, 0);
    if (args.size() == 2 && equalNoCase(verb, "make"))
        return makeKit(program.host, program.files, report, folderArgument(args[1])) ? 0 : 1;
    if (args.size() == 2 && equalNoCase(verb, "check")) {
        const KitFolder folder = kitFolderOf(program.files, folderArgument(args[1]));
        // One line for a wrong name, not a line for every piece a folder would hold.
        if (program.files.kind(folder.utf8) != PathKind::Folder) {
            report.problem(folder.utf8 + " is not a folder: name a launcher folder, the one that holds Vantrel.exe.");
            return 1;
        }
        return checkKit(program.host, program.files, report, folder) ? 0 : 1;
    }
    if (equalNoCase(verb, "make") || equalNoCase(verb, "check"))
        program.console.err(verb + " takes one folder; put a path with blanks in quotation marks.");
    else
        program.console.err("Unknown command \"" + verb + "\".");
    program.console.err("");
    return usage(program.console, kWrongCommandLine);
}

}  // namespace vantrel
