// The file dialogs: zenity's chooser run with an argument vector while the window keeps being
// pumped, and the in-window dialog drawn with the kit.
#include "ui/file_dialog.h"

#include <fnmatch.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>

#include "base/files.h"
#include "base/process.h"
#include "ui/button.h"
#include "ui/dialog_box.h"

namespace rv {
namespace {

// Gives an absolute path in either branch: if getcwd fails, for example because the path doesn't
// fit the 4096 bytes, the root stands in.
std::string workingDirectory() {
    char buf[4096];
    if (::getcwd(buf, sizeof buf) == nullptr) return "/";
    return buf;
}

// Strips spaces and tabs at both ends; a string of blanks comes back empty, which splitPatterns
// and the in-window dialog treat as no text.
std::string trim(std::string s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

// Cuts at semicolons, trims each piece and drops the empty ones, so "*.txt; *.bmp;" gives "*.txt"
// and "*.bmp".
std::vector<std::string> splitPatterns(const std::string& patterns) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The test is <= so that the piece after the last semicolon is looked at too; substr accepts a
    // start equal to the size and returns an empty string. When no semicolon is left, end + 1
    // passes the size and ends the loop.
    while (start <= patterns.size()) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        std::string p = trim(patterns.substr(start, end - start));
        if (!p.empty()) out.push_back(p);
        start = end + 1;
    }
    return out;
}

// "/a/b" + "c" without doubling the slash.
std::string join(const std::string& folder, const std::string& name) {
    // An absolute name replaces the folder, which lets a full path be typed in the name field. An
    // empty name yields the folder with a closing slash, as zenityArguments needs.
    if (!name.empty() && name.front() == '/') return name;
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The folder above; "/" stays "/".
std::string parentOf(const std::string& folder) {
    // Expects a path without a closing slash, as normalise returns it: "/a/b" gives "/a", and "/a"
    // has its only slash at 0 and gives "/".
    const std::size_t cut = folder.find_last_of('/');
    if (cut == std::string::npos || cut == 0) return "/";
    return folder.substr(0, cut);
}

// Removes "." and ".." parts and repeated slashes of an absolute path.
std::string normalise(const std::string& path) {
    // Works on the text alone, so symbolic links aren't resolved. "/a/./b//../c" pushes a and b,
    // pops b at "..", pushes c and becomes "/a/c". A relative path would be given a leading slash,
    // so callers join it to an absolute folder first.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." at the root has nothing to remove and is ignored, so the result can't climb
            // above "/".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    // Only the root ends in a slash; parentOf and the comparisons of the folder with "/" rely on
    // this.
    return out.empty() ? "/" : out;
}

// Looks for a dot in the last path part, past its first character: "/a/b.txt" has an extension,
// while "/a.d/b" and the hidden name "/a/.txt" have none.
bool hasExtension(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// Runs zenity as a child process and reads the path it prints. Whenever the program can't be
// started or ends with an unexpected code, the same request goes to the in-window dialog, so the
// caller still gets an answer.
class ZenityFileDialogs : public FileDialogs {
public:
    ZenityFileDialogs(std::string program, FontHandle font, int size)
        : program_(std::move(program)), font_(font), size_(size) {}
    int show(Kit& kit, const FileDialogRequest& request, std::string& chosen) override {
        std::vector<std::string> argv = zenityArguments(request);
        argv.insert(argv.begin(), program_);
        ChildProcess child;
        if (!child.start(argv, CaptureOutput::Yes)) return fallback(kit, request, chosen);
        while (child.running()) {
            // The wait is short so that the window keeps handling its events while the chooser is
            // open, without the loop spinning at full speed.
            kit.waitMs(20);
            if (kit.pumpMessages() == PumpResult::Closed) {
                windowClosed();
                return kFileCancelled;
            }
        }
        // 0 chosen, 1 cancelled; anything else (no display, a broken install) falls back.
        if (child.exitCode() == 1) return kFileCancelled;
        if (child.exitCode() != 0) return fallback(kit, request, chosen);
        // The path arrives with a line end, which isn't part of the file name and must go before
        // the path is used. Only line ends are stripped, since a name may end in a space.
        std::string out = child.output();
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        if (out.empty()) return kFileCancelled;
        chosen = out;
        return kFileChosen;
    }

private:
    int fallback(Kit& kit, const FileDialogRequest& request, std::string& chosen) {
        // Created on the first failure and kept for later ones.
        if (!inWindow_) inWindow_ = createInWindowFileDialogs(font_, size_);
        return inWindow_->show(kit, request, chosen);
    }
    std::string program_;
    FontHandle font_;
    int size_;
    std::unique_ptr<FileDialogs> inWindow_;
};

// One row of the in-window list. The slash after a folder's name is part of the text; normalise
// removes it when the folder is entered.
struct Entry {
    std::string name;  // shown text: "..", "folder/", "file.txt"
    bool folder = false;
};

class InWindowFileDialogs : public FileDialogs {
public:
    InWindowFileDialogs(FontHandle font, int size) : font_(font), size_(size) {}
    int show(Kit& kit, const FileDialogRequest& request, std::string& chosen) override;

private:
    FontHandle font_;
    int size_;
};

// Builds the rows in the order "..", folders, files. Folders skip the filter, since otherwise a
// pattern such as "*.txt" would leave no way to browse; names starting with a dot are left out.
std::vector<Entry> listEntries(const std::string& folder, const std::string& patterns) {
    std::vector<Entry> folders, files;
    for (const std::string& name : listDirectory(folder)) {
        if (name.empty() || name[0] == '.') continue;
        if (isDirectory(join(folder, name))) {
            folders.push_back({name + "/", true});
        } else if (patterns.empty() || matchesFilter(name, patterns)) {
            files.push_back({name, false});
        }
    }
    std::vector<Entry> all;
    // The root has no parent, so it gets no ".." row and its list can be empty.
    if (folder != "/") all.push_back({"..", true});
    all.insert(all.end(), folders.begin(), folders.end());
    all.insert(all.end(), files.begin(), files.end());
    return all;
}

// Runs its own loop until a file is chosen, the user cancels or the window closes. Each pass draws
// the panel, reads the input and applies at most one button, key or click action; the lambdas
// share the folder, entries, selection and scroll by reference. `chosen` is written only when a
// file is accepted.
int InWindowFileDialogs::show(Kit& kit, const FileDialogRequest& request, std::string& chosen) {
    const int w = kit.drawWidth(), h = kit.drawHeight();
    // Sizes follow from the font. With size 18 and a window 720 high, a line is 24 and the padding
    // 9; the panel spans 45 to 675, the list 111 to 591, which holds 20 rows. The 84 pixels below
    // the list take the name field and the button row, so a change there must be matched in
    // listBottom.
    const int line = size_ + size_ / 3;
    const int pad = std::max(4, size_ / 2);
    const int x0 = w / 16, y0 = h / 16, x1 = w - w / 16, y1 = h - h / 16;
    const int listTop = y0 + pad + 2 * line + pad;
    const int listBottom = y1 - 2 * line - 4 * pad;
    // At least one row is assumed even in a very low window, so that the scroll arithmetic holds.
    const int rowsShown = std::max(1, (listBottom - listTop) / line);

    // The screen as it was, dimmed once, behind the dialog.
    const ImageHandle behind = kit.createSurface(w, h);
    kit.copyToImage(0, 0, w, h, behind);
    const ImageHandle target = kit.drawTarget();
    // The dimming is drawn into the copy, not onto the screen; the earlier target has to be put
    // back before the loop draws the panel.
    kit.setDrawTarget(behind);
    kit.drawBox(0, 0, w, h, rgba(0, 0, 0, 128), Fill::Solid);
    kit.setDrawTarget(target);
    // Remembered so that typing can return to the caller's field when the dialog ends.
    const TextInputHandle previousInput = kit.activeTextInput();
    TextInputSpec field;
    field.maxChars = 400;
    const TextInputHandle nameBox = kit.createTextInput(field);
    kit.setTextInputFont(nameBox, font_);
    kit.setActiveTextInput(nameBox);

    // Joining to the working directory makes a relative start folder absolute, while an absolute
    // one passes through join unchanged.
    std::string folder =
        normalise(request.startFolder.empty() ? workingDirectory()
                                              : join(workingDirectory(), request.startFolder));
    int filter = 0;
    // Reads `filter` at the time of the call, so it follows the filter button. Without filters it
    // returns an empty string, which listEntries takes as every file.
    auto patterns = [&] {
        return request.filters.empty() ? std::string() : request.filters[filter].patterns;
    };
    std::vector<Entry> entries = listEntries(folder, patterns());
    int selected = 0, scroll = 0;
    // No row has index −1, so the first click can't count as the second half of a double click.
    std::int64_t lastClickMs = -1000;
    int lastClickRow = -1;
    Button ok, cancel, filterButton;
    for (Button* b : {&ok, &cancel, &filterButton}) {
        b->height = line + pad;
        b->labelFont = font_;
        b->labelFontSize = size_;
    }
    ok.setLabel("OK");
    cancel.setLabel("Cancel");
    ok.width = cancel.width = kit.textWidth("Cancel", font_) + 2 * pad;

    int result = kFileCancelled;
    // Returns true so that accept can store the result and report that the dialog is done in one
    // statement.
    auto finish = [&](int r) {
        result = r;
        return true;
    };
    // Every change of folder goes through here, to keep the path, rows, selection and scroll in
    // step. The name is cleared because accept prefers typed text to the selected row, and an old
    // name would otherwise be applied in the new folder.
    auto enterFolder = [&](const std::string& to) {
        folder = normalise(to);
        entries = listEntries(folder, patterns());
        selected = 0;
        scroll = 0;
        kit.setTextInputText(nameBox, "");
    };
    // Accepts a typed or selected name: a folder is entered, a file is chosen.
    auto accept = [&](const std::string& typedName) -> bool {
        // Returns true only when the dialog should end; false keeps it open, either in a newly
        // entered folder or because nothing fitting was found.
        std::string name = typedName;
        if (name.empty()) {
            if (selected < 0 || selected >= int(entries.size())) return false;
            // enterFolder replaces `entries`, so this reference is dead after that call; the
            // target path is built as a separate string beforehand.
            const Entry& e = entries[selected];
            if (e.folder) {
                enterFolder(e.name == ".." ? parentOf(folder) : join(folder, e.name));
                return false;
            }
            name = e.name;
        }
        const std::string path = normalise(join(folder, name));
        // Tested before the mode, so a typed folder, "..", or an absolute folder path is opened
        // when saving as well.
        if (isDirectory(path)) {
            enterFolder(path);
            return false;
        }
        // A file to save needn't exist yet, so the path is taken as typed, without the default
        // extension.
        if (request.mode == FileDialogMode::Save) {
            chosen = path;
            return finish(kFileChosen);
        }
        std::string file = path;
        // The name as typed wins if it exists. Otherwise "notes" with the default ".txt" is tried
        // as "notes.txt", while "notes.dat" is left alone.
        if (!fileExists(file) && !hasExtension(file) && !request.defaultExtension.empty()) {
            file += request.defaultExtension;
        }
        if (!fileExists(file)) return false;
        chosen = file;
        return finish(kFileChosen);
    };
    auto showSelected = [&] {
        // A file's name is copied to the field; for a folder the field is emptied, so that Enter
        // falls through to the selected row and opens it.
        const bool file =
            selected >= 0 && selected < int(entries.size()) && !entries[selected].folder;
        kit.setTextInputText(nameBox, file ? entries[selected].name : "");
        if (selected < scroll) scroll = selected;
        // Scrolls just far enough to bring the row into view: with 20 rows shown and scroll 0,
        // selecting row 20 sets scroll to 1.
        if (selected >= scroll + rowsShown) scroll = selected - rowsShown + 1;
    };

    for (;;) {
        const std::int64_t now = kit.nowMs();
        drawImageOutside(kit, behind, x0, y0, x1, y1);
        kit.drawBox(x0, y0, x1, y1, rgb(250, 250, 250), Fill::Solid);
        kit.drawBox(x0, y0, x1, y1, rgb(0, 180, 255), Fill::Outline, 2.0f);
        kit.drawText(x0 + pad, y0 + pad, request.title, rgb(0, 0, 0), font_);
        kit.drawText(x0 + pad, y0 + pad + line, folder, rgb(100, 100, 100), font_);
        kit.drawBox(x0 + pad, listTop, x1 - pad, listBottom, rgb(255, 255, 255), Fill::Solid);
        kit.drawBox(x0 + pad, listTop, x1 - pad, listBottom, rgb(200, 200, 200), Fill::Outline);

        const int mx = kit.mouseX(), my = kit.mouseY();
        int hoveredRow = -1;
        kit.setClip(x0 + pad, listTop, x1 - pad, listBottom);
        for (int r = 0; r < rowsShown && scroll + r < int(entries.size()); ++r) {
            const int i = scroll + r;
            const int y = listTop + r * line;
            // The lower and right bounds are exclusive, so a pointer on the line between two rows
            // hits only one of them.
            if (mx >= x0 + pad && mx < x1 - pad && my >= y && my < y + line) hoveredRow = i;
            if (i == selected) {
                kit.drawBox(x0 + pad, y, x1 - pad, y + line, rgb(215, 235, 255), Fill::Solid);
            } else if (i == hoveredRow) {
                kit.drawBox(x0 + pad, y, x1 - pad, y + line, rgb(240, 245, 255), Fill::Solid);
            }
            kit.drawText(x0 + 2 * pad, y + (line - size_) / 2, entries[i].name,
                         entries[i].folder ? rgb(40, 60, 155) : rgb(0, 0, 0), font_);
        }
        kit.resetClip();

        // Name field, filter, OK and Cancel along the bottom.
        const int rowY = listBottom + pad;
        const std::string nameLabel = request.mode == FileDialogMode::Save ? "Name:" : "File:";
        kit.drawText(x0 + pad, rowY + pad / 2, nameLabel, rgb(0, 0, 0), font_);
        const int fieldX = x0 + 2 * pad + kit.textWidth("File:", font_);
        kit.drawTextInput(nameBox, fieldX, rowY, x1 - pad - fieldX, line + pad / 2);
        const int buttonY = rowY + line + pad;
        const int cancelX = x1 - pad - cancel.width;
        const int okX = cancelX - pad - ok.width;
        const bool okClicked = ok.update(kit, okX, buttonY, 0, 0) == 1;
        const bool cancelClicked = cancel.update(kit, cancelX, buttonY, 0, 0) == 1;
        bool filterClicked = false;
        if (!request.filters.empty()) {
            filterButton.setLabel(request.filters[filter].label);
            filterButton.width = kit.textWidth(filterButton.label, font_) + 2 * pad;
            filterClicked = filterButton.update(kit, x0 + pad, buttonY, 0, 0) == 1;
        }

        bool done = false;
        // The order of this chain sets the priority: cancelling comes before accepting, and both
        // come before moving in the list.
        if (cancelClicked || kit.keyPressed(Key::Escape)) {
            done = finish(kFileCancelled);
        } else if (okClicked || kit.keyPressed(Key::Enter) || kit.keyPressed(Key::KeypadEnter)) {
            done = accept(trim(kit.textInputText(nameBox)));
            // If the dialog stays open, typing goes on in the name field.
            kit.setActiveTextInput(nameBox);
        } else if (filterClicked) {
            // Steps through the filters and wraps round: with three of them, 0, 1, 2, then 0
            // again. The remainder is defined because filterClicked can be true only when there
            // are filters.
            filter = (filter + 1) % int(request.filters.size());
            entries = listEntries(folder, patterns());
            // The new list may be shorter. If it is empty the selection becomes −1, which accept
            // and showSelected both check for.
            selected = std::min(selected, int(entries.size()) - 1);
        } else if (kit.keyPressed(Key::Down) && selected + 1 < int(entries.size())) {
            ++selected;
            showSelected();
        } else if (kit.keyPressed(Key::Up) && selected > 0) {
            --selected;
            showSelected();
        } else if (kit.keyPressed(Key::Backspace) && kit.textInputText(nameBox).empty() &&
                   folder != "/") {
            // Goes up a folder only when the name field is empty, since otherwise the key is meant
            // for editing the text.
            enterFolder(parentOf(folder));
        } else if (kit.mousePressed(MouseButton::Left) && hoveredRow >= 0) {
            // A second click on the same row soon after the first opens it.
            const bool twice = hoveredRow == lastClickRow && now - lastClickMs <= 400;
            selected = hoveredRow;
            showSelected();
            lastClickMs = now;
            lastClickRow = hoveredRow;
            // The empty name makes accept use the row just selected, so a folder is opened and a
            // file chosen.
            if (twice) done = accept("");
        }
        if (kit.wheel() != 0) {
            // Three rows per wheel step, kept between the first row and the last full page: 30
            // entries with 20 shown allow 0 to 10, and a list that fits stays at 0.
            scroll = std::clamp(scroll - kit.wheel() * 3, 0,
                                std::max(0, int(entries.size()) - rowsShown));
        }
        if (done) break;
        kit.present();
        kit.clear();
        if (kit.pumpMessages() == PumpResult::Closed) {
            windowClosed();
            result = kFileCancelled;
            break;
        }
    }
    // Both ways out of the loop break to this point, so the field and the backdrop are released
    // and the earlier input restored however the dialog ends. A return inside the loop would skip
    // that.
    kit.deleteTextInput(nameBox);
    kit.setActiveTextInput(previousInput);
    kit.deleteImage(behind);
    return result;
}

}  // namespace

// Draws up to four strips that don't overlap: above and below at full width, left and right only
// between them. For a 640 by 480 image and the rectangle 40, 30 to 600, 450 these are two of 640
// by 30 and two of 40 by 420.
void drawImageOutside(Kit& kit, ImageHandle image, int x0, int y0, int x1, int y1) {
    int w = 0, h = 0;
    kit.imageSize(image, w, h);
    x0 = std::clamp(x0, 0, w);
    // Clamping to x0 rather than 0 turns a reversed rectangle into an empty one, and the strips
    // then cover the whole image.
    x1 = std::clamp(x1, x0, w);
    y0 = std::clamp(y0, 0, h);
    y1 = std::clamp(y1, y0, h);
    if (y0 > 0) kit.drawImageRegion(0, 0, 0, 0, w, y0, image);
    if (y1 < h) kit.drawImageRegion(0, y1, 0, y1, w, h - y1, image);
    if (x0 > 0 && y1 > y0) kit.drawImageRegion(0, y0, 0, y0, x0, y1 - y0, image);
    if (x1 < w && y1 > y0) kit.drawImageRegion(x1, y0, x1, y0, w - x1, y1 - y0, image);
}

bool matchesFilter(const std::string& name, const std::string& patterns) {
    for (const std::string& p : splitPatterns(patterns)) {
        // "*.*" needs its own test because fnmatch would demand a dot and reject a name such as
        // "Makefile".
        if (p == "*" || p == "*.*") return true;
        // Case is ignored, so "A.TXT" matches "*.txt".
        if (::fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    }
    return false;
}

// Each option is one element of the vector, so spaces in a title or label need no quoting.
std::vector<std::string> zenityArguments(const FileDialogRequest& request) {
    std::vector<std::string> args = {"--file-selection", "--title=" + request.title};
    if (request.mode == FileDialogMode::Save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    for (const FileFilter& f : request.filters) {
        std::string patterns;
        for (const std::string& p : splitPatterns(f.patterns)) {
            // zenity separates patterns by spaces after the bar: label "Input" with "*.txt;*.bmp"
            // becomes "Input | *.txt *.bmp".
            patterns += (patterns.empty() ? "" : " ") + p;
        }
        args.push_back("--file-filter=" + f.label + " | " + patterns);
    }
    const std::string start =
        request.startFolder.empty() ? workingDirectory() : request.startFolder;
    // The closing slash tells zenity that this is a folder to open in, not a file name to
    // preselect.
    args.push_back("--filename=" + join(start, ""));
    return args;
}

std::unique_ptr<FileDialogs> createInWindowFileDialogs(FontHandle font, int fontSize) {
    return std::make_unique<InWindowFileDialogs>(font, fontSize);
}

std::unique_ptr<FileDialogs> createZenityFileDialogs(FontHandle font, int fontSize) {
    // Without a display server the chooser cannot open (and says so only by its exit code).
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // One of the two displays is enough; a variable that is set but empty counts as missing.
    if ((x11 == nullptr || *x11 == 0) && (wayland == nullptr || *wayland == 0)) return nullptr;
    const std::string program = findExecutable("zenity");
    if (program.empty()) return nullptr;
    return std::make_unique<ZenityFileDialogs>(program, font, fontSize);
}

std::unique_ptr<FileDialogs> createFileDialogs(FontHandle font, int fontSize) {
    if (std::unique_ptr<FileDialogs> zenity = createZenityFileDialogs(font, fontSize))
        return zenity;
    return createInWindowFileDialogs(font, fontSize);
}

}  // namespace rv
