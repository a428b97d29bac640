// The help pages of the desktop program, written as HTML from the program's own tables: the
// parameter catalogue (name, kind, value when absent, when it applies, description in English
// and Japanese), the keys, mouse and side-panel toggles of the views, the bundled examples with
// a figure of each, and the release notes. Depends on the parameter catalogue, the side panel's
// table and the image writer.
#pragma once

#include <string>
#include <vector>

namespace rv::help {

// The page files the menu opens, in both languages.
inline constexpr const char* kPages[] = {"param_en.html",        "param.html",
                                         "display_en.html",      "display.html",
                                         "examples_top_en.html", "examples_top.html",
                                         "updates_en.html",      "updates.html"};

struct Example {
    std::string name;    // folder name
    std::string folder;  // path of the project folder
};

// "Not used when …" for every parameter the catalogue's applicability rules can switch off.
std::string applicabilityText(int number, bool japanese);

std::string parameterPage(bool japanese);
std::string displayPage(bool japanese);
std::string examplesPage(const std::vector<Example>& examples, bool japanese);
std::string updatesPage(bool japanese);

// Writes every page, the icons of the side panel, the example figures and the program icon
// (images/rvx.png) into `outDir`; false with a message when a file cannot be written.
bool writeHelp(const std::string& outDir, const std::vector<Example>& examples,
               std::string& message);

}  // namespace rv::help
