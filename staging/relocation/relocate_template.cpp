#include "staging/relocation/relocate_template.h"

#include "staging/relocation/template_stream.h"

namespace vantrel {

HeldRelocation RelocateTemplate(Host& host, const std::string& rootdir,
                                const std::string& windowsDrive,
                                const std::string& launcherFolder,
                                const std::string& templatePath,
                                const std::string& relocatedPath) {
    // A template saved in the registry editor's Unicode format is relocated as its REGEDIT4 text.
    return relocateAndHold(host, templatePath, relocatedPath, searchText(rootdir, windowsDrive, host.codePage()),
                           replacementText(launcherFolder, host.codePage()), SourceText::AnyTemplateFormat);
}

}  // namespace vantrel
