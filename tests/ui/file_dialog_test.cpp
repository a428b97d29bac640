// The in-window file dialog navigating a temporary tree by keyboard and mouse, the filters,
// the typed name and the default extension, and zenity's arguments.
#include "ui/file_dialog.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "kit/kit_scripted.h"
#include "ui/dialog_box.h"

namespace rv {
namespace {

// Each test gets a fresh tree holding two folders, one of them empty, and four files, and installs
// a closed action that counts how often a script ran out before the dialog ended.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        setWindowClosedAction([this] { ++closed; });
        // The process id keeps test processes that run at the same time out of each other's tree;
        // the removal below clears what an aborted run with the same id left.
        root = std::filesystem::temp_directory_path() / ("rv_dialog_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "sub dir");
        std::filesystem::create_directories(root / "zeta");
        for (const char* f :
             {"sub dir/param.txt", "sub dir/bcXY0.bmp", "sub dir/notes.md", "top.stl"}) {
            std::ofstream(root / f) << "x";
        }
    }
    void TearDown() override {
        std::filesystem::remove_all(root);
        setWindowClosedAction([] {});
    }
    FileDialogRequest openRequest() const {
        FileDialogRequest r;
        r.title = "Select One of Input Files (eg. param.txt) in the Existing Project.";
        r.filters = {{"Input files {*.txt; *.bmp; *.stl}", "*.txt;*.bmp;*.stl"},
                     {"All files {*.*}", "*.*"}};
        r.defaultExtension = ".txt";
        r.startFolder = root.string();
        return r;
    }
    // The blank frame after the press lets the key come up, so two taps of the same key in a row
    // count as two presses.
    static void tap(std::vector<InputFrame>& f, Key k) {
        f.push_back(InputFrame::pressKeys({k}));
        f.push_back(InputFrame{});
    }
    // Whether the last presented frame listed the entry.
    static bool listed(const ScriptedKit& kit, const std::string& name) {
        if (kit.presentedFrames().empty()) return false;
        for (const DrawCall& c : kit.presentedFrames().back()) {
            if (c.kind == DrawKind::Text && c.text == name) return true;
        }
        return false;
    }
    std::filesystem::path root;
    int closed = 0;
};

TEST_F(FileDialogTest, KeyboardEntersAFolderAndChoosesAFile) {
    // Entries at the root: "..", "sub dir/", "zeta/", "top.stl"; in "sub dir": "..",
    // "bcXY0.bmp", "param.txt" (notes.md is filtered out).
    std::vector<InputFrame> f(2);
    // Selection starts on "..", so one Down reaches "sub dir/"; inside it starts on ".." again and
    // two Downs pass bcXY0.bmp to param.txt.
    tap(f, Key::Down);
    tap(f, Key::Enter);
    tap(f, Key::Down);
    tap(f, Key::Down);
    tap(f, Key::Enter);
    ScriptedKit kit(864, 448, f);
    auto dialogs = createInWindowFileDialogs(0, 16);
    std::string chosen;
    EXPECT_EQ(dialogs->show(kit, openRequest(), chosen), kFileChosen);
    EXPECT_EQ(chosen, (root / "sub dir" / "param.txt").string());
    EXPECT_EQ(closed, 0);
}

TEST_F(FileDialogTest, FilterHidesOtherFilesAndDotDotGoesUp) {
    std::vector<InputFrame> f(2);
    tap(f, Key::Down);
    tap(f, Key::Enter);  // into "sub dir"
    // One more frame, so that the listing of the entered folder is presented before the script
    // ends.
    f.push_back(InputFrame{});
    ScriptedKit kit(864, 448, f);
    auto dialogs = createInWindowFileDialogs(0, 16);
    std::string chosen;
    EXPECT_EQ(dialogs->show(kit, openRequest(), chosen), kFileCancelled);  // the script ran out
    EXPECT_TRUE(listed(kit, "param.txt"));
    EXPECT_TRUE(listed(kit, "bcXY0.bmp"));
    EXPECT_FALSE(listed(kit, "notes.md"));
    EXPECT_EQ(closed, 1);

    // ".." (the first entry) leads back; "top.stl" is the fourth entry there.
    std::vector<InputFrame> g(2);
    tap(g, Key::Down);
    tap(g, Key::Enter);
    tap(g, Key::Enter);  // ".." selected after entering
    for (int i = 0; i < 3; ++i) tap(g, Key::Down);
    tap(g, Key::Enter);
    ScriptedKit kit2(864, 448, g);
    // The same dialogs object starts again from the request's folder, not from where the last
    // showing stopped, so the script enters "sub dir" a second time.
    EXPECT_EQ(dialogs->show(kit2, openRequest(), chosen), kFileChosen);
    EXPECT_EQ(chosen, (root / "top.stl").string());
}

TEST_F(FileDialogTest, TypedNamesAndTheDefaultExtension) {
    struct Case {
        FileDialogMode mode;
        const char* typed;
        std::string expected;
    };
    // The first name has no extension and no such file exists, so opening adds .txt and finds
    // param.txt. The second already has one and stays as typed. Saving returns the new name as it
    // is, with no extension added, and keeps its spaces, quotes and accented letter.
    const Case cases[] = {
        {FileDialogMode::Open, "sub dir/param", (root / "sub dir" / "param.txt").string()},
        {FileDialogMode::Open, "sub dir/bcXY0.bmp", (root / "sub dir" / "bcXY0.bmp").string()},
        {FileDialogMode::Save, "new 'case' é", (root / "new 'case' é").string()},
    };
    for (const Case& c : cases) {
        std::vector<InputFrame> f(2);
        f.push_back(InputFrame::typing(c.typed));
        tap(f, Key::Enter);
        ScriptedKit kit(864, 448, f);
        auto dialogs = createInWindowFileDialogs(0, 16);
        FileDialogRequest r = openRequest();
        r.mode = c.mode;
        std::string chosen;
        EXPECT_EQ(dialogs->show(kit, r, chosen), kFileChosen) << c.typed;
        EXPECT_EQ(chosen, c.expected) << c.typed;
    }
}

TEST_F(FileDialogTest, EscapeCancelsAndAMissingFileIsNotChosen) {
    std::vector<InputFrame> f(2);
    f.push_back(InputFrame::typing("nothing.txt"));
    // ENTER on a missing file leaves the dialog open, so it is the Escape after it that ends the
    // showing; chosen keeps its old text and the closed count stays 0.
    tap(f, Key::Enter);
    tap(f, Key::Escape);
    ScriptedKit kit(864, 448, f);
    auto dialogs = createInWindowFileDialogs(0, 16);
    std::string chosen = "unchanged";
    EXPECT_EQ(dialogs->show(kit, openRequest(), chosen), kFileCancelled);
    EXPECT_EQ(chosen, "unchanged");
    EXPECT_EQ(closed, 0);
}

TEST_F(FileDialogTest, DoubleClickOpensAFolder) {
    // Rows are 21 px from y = 28 + 8 + 2·21 + 8 = 86 (F = 16): "sub dir/" is the second.
    const int x = 200, y = 86 + 21 + 10;
    std::vector<InputFrame> f(2, InputFrame::mouse(x, y));
    // Press and release take one frame each, so the second press follows two frames after the
    // first at (200, 117), inside the second row, which spans 107 to 127.
    for (int i = 0; i < 2; ++i) {
        f.push_back(InputFrame::mouse(x, y, kLeftButton));
        f.push_back(InputFrame::mouse(x, y));
    }
    f.push_back(InputFrame::mouse(x, y));
    ScriptedKit kit(864, 448, f);
    auto dialogs = createInWindowFileDialogs(0, 16);
    std::string chosen;
    dialogs->show(kit, openRequest(), chosen);
    EXPECT_TRUE(listed(kit, "param.txt"));
}

TEST(FileFilter, PatternsAndZenityArguments) {
    EXPECT_TRUE(matchesFilter("param.txt", "*.txt;*.bmp;*.stl"));
    // Case is ignored, and so are the spaces after the semicolons.
    EXPECT_TRUE(matchesFilter("BC.STL", "*.txt; *.bmp; *.stl"));
    EXPECT_FALSE(matchesFilter("notes.md", "*.txt;*.bmp;*.stl"));
    EXPECT_TRUE(matchesFilter("notes.md", "*.*"));
    FileDialogRequest r;
    r.mode = FileDialogMode::Save;
    r.title = "Enter a New Project Name and Click Save.";
    r.filters = {{"Input files {*.txt; *.bmp; *.stl}", "*.txt;*.bmp;*.stl"}};
    r.startFolder = "/home/u/my projects";
    const std::vector<std::string> args = zenityArguments(r);
    // Each argument is one list element, so spaces in the title and the folder need no quoting.
    // The filter's semicolons become spaces after a bar, and the folder gets a trailing slash,
    // which makes zenity open inside it instead of taking its last part as a file name.
    const std::vector<std::string> expected = {
        "--file-selection",
        "--title=Enter a New Project Name and Click Save.",
        "--save",
        "--confirm-overwrite",
        "--file-filter=Input files {*.txt; *.bmp; *.stl} | *.txt *.bmp *.stl",
        "--filename=/home/u/my projects/"};
    EXPECT_EQ(args, expected);
}

}  // namespace
}  // namespace rv
