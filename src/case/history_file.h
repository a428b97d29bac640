// AppSettings and the .history file: the per-user settings that survive between runs (interface
// font size, language choice, last project folder, graphics back end). Depends on the atomic
// file writer of base/files.h.
#pragma once

#include <string>

namespace rv {

// Font sizes a screen can show: every size and spacing of the interface derives from it.
inline constexpr int kMinFontSize = 1;
inline constexpr int kMaxFontSize = 128;

struct AppSettings {
    int fontSize = 16;               // base font size of the interface in pixels, 1 … 128
    int langFlag = 0;                // 0 follows the system, 1 English, 2 Japanese
    std::string absProjPath = "./";  // folder of the last project, with a trailing '/'
    bool dx11_use = true;            // true: hardware back end, false: software back end
};

enum class HistoryAccess { Read, Write };

// File name of the settings, in the program's start directory.
inline constexpr const char* kHistoryFileName = ".history";

// Reads or writes "<dir>/.history" ("./.history" when dir is empty). Reading a file that cannot
// be opened writes it with the current values instead, so that a first run creates it; a file
// that cannot be written is skipped. Always returns 1.
int historyFile(HistoryAccess access, AppSettings& settings, const std::string& dir = "");

// Path of the settings file in `dir` ("./.history" when dir is empty).
std::string historyPath(const std::string& dir);

}  // namespace rv
