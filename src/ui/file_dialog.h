// The open and save file dialogs: a request (title, filters, default extension, folder to start
// in) answered with a chosen path (0) or a cancel (−1). Two back ends: the desktop's own file
// chooser through zenity when it is installed, else a dialog drawn in the window with the kit
// (folder listing with "..", a name field, the filter, OK and Cancel, keyboard navigation),
// which keeps pumping the window's events while it is open. Depends on kit/kit.h,
// ui/button.h and base/process.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace rv {

enum class FileDialogMode { Open, Save };

struct FileFilter {
    std::string label;     // "Input files {*.txt; *.bmp; *.stl}"
    std::string patterns;  // "*.txt;*.bmp;*.stl"
};

struct FileDialogRequest {
    FileDialogMode mode = FileDialogMode::Open;
    std::string title;
    std::vector<FileFilter> filters;  // empty: every file
    std::string defaultExtension;     // ".txt": added to a typed name without extension (open)
    std::string startFolder;          // empty: the working directory
};

inline constexpr int kFileChosen = 0;
inline constexpr int kFileCancelled = -1;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Shows the dialog; 0 with `chosen` set to an absolute '/'-separated path, or −1.
    virtual int show(Kit& kit, const FileDialogRequest& request, std::string& chosen) = 0;
};

// Whether a file name matches one of the patterns ("*.txt;*.bmp"; "*.*" and "*" match all).
bool matchesFilter(const std::string& name, const std::string& patterns);

// The in-window dialog, drawn with the given font (size in pixels).
std::unique_ptr<FileDialogs> createInWindowFileDialogs(FontHandle font, int fontSize);
// zenity's file chooser (falling back to the in-window dialog when zenity fails to run); null
// when zenity is not installed or there is no display server.
std::unique_ptr<FileDialogs> createZenityFileDialogs(FontHandle font, int fontSize);
// zenity when installed, else the in-window dialog.
std::unique_ptr<FileDialogs> createFileDialogs(FontHandle font, int fontSize);

// Draws a window-sized image everywhere except the rectangle [x0, x1) × [y0, y1) (the part a
// panel covers), so that a dialog's backdrop costs only what shows of it.
void drawImageOutside(Kit& kit, ImageHandle image, int x0, int y0, int x1, int y1);

// The arguments given to zenity for a request (without the program name).
std::vector<std::string> zenityArguments(const FileDialogRequest& request);

}  // namespace rv
