// rvx-helpgen OUT_DIR EXAMPLES_DIR: writes the help pages into OUT_DIR.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "help_pages.h"

// Collects the subfolders of the examples directory that hold input/param.txt, sorts them by name
// and hands the list to writeHelp. Exits with 2 on a wrong argument count and 1 when writing
// fails.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rvx-helpgen OUT_DIR EXAMPLES_DIR\n");
        return 2;
    }
    std::vector<rv::help::Example> examples;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(argv[2], ec))
        if (entry.is_directory() && std::filesystem::exists(entry.path() / "input/param.txt"))
            examples.push_back({entry.path().filename().string(), entry.path().string()});
    // Directory iteration has no specified order, so this sort is what fixes the order of the
    // examples.
    std::sort(examples.begin(), examples.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    std::string message;
    if (!rv::help::writeHelp(argv[1], examples, message)) {
        std::fprintf(stderr, "rvx-helpgen: %s\n", message.c_str());
        return 1;
    }
    return 0;
}
