// .history: written format, reading of odd files (keys in any case, a folder with blanks,
// unknown keys, more than ten lines), and creation of a missing file.
#include "case/history_file.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "base/files.h"

namespace rv {
namespace {

// Runs the .history reader and writer against real files in a scratch folder and compares both the
// resulting settings and the exact bytes on disk. SetUp gives each test an empty folder, and
// path() names the .history file inside it. A test either plants text there and reads it through
// historyFile, or lets historyFile write and checks the bytes with readFile. AppSettings objects
// start from their defaults, so a field the file does not set shows up as its default value.
class HistoryFileTest : public ::testing::Test {
protected:
    // The process id and test name keep concurrent runs apart, and remove_all clears leftovers
    // should an id be reused. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("rv_history_") + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::remove_all(dir_);
        ASSERT_TRUE(makeDirectories(dir_.string()));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir() const { return dir_.string(); }
    std::string path() const { return (dir_ / ".history").string(); }

    std::filesystem::path dir_;
};

TEST_F(HistoryFileTest, WritesFourKeyValueLines) {
    AppSettings s;
    s.fontSize = 20;
    s.langFlag = 2;
    s.absProjPath = "/home/user/My Projects/cavity/";
    s.dx11_use = false;
    EXPECT_EQ(historyFile(HistoryAccess::Write, s, dir()), 1);
    EXPECT_EQ(readFile(path()).value_or(""),
              "fontSize 20\nlangFlag 2\nabsProjPath /home/user/My Projects/cavity/\ndx11_use 0\n");
    // A trailing '/' on the folder names the same file.
    AppSettings back;
    // Each value written above differs from the default in `back`, so a line that was not read
    // would fail its check.
    historyFile(HistoryAccess::Read, back, dir() + "/");
    EXPECT_EQ(back.fontSize, 20);
    EXPECT_EQ(back.langFlag, 2);
    EXPECT_EQ(back.absProjPath, "/home/user/My Projects/cavity/");
    EXPECT_FALSE(back.dx11_use);
}

TEST_F(HistoryFileTest, MissingFileIsCreatedWithTheCurrentValues) {
    AppSettings s;
    // 18 differs from the default 16, which shows that the new file takes the caller's values and
    // not the defaults.
    s.fontSize = 18;
    EXPECT_EQ(historyFile(HistoryAccess::Read, s, dir()), 1);
    EXPECT_EQ(s.fontSize, 18);
    EXPECT_EQ(s.absProjPath, "./");
    EXPECT_EQ(readFile(path()).value_or(""),
              "fontSize 18\nlangFlag 0\nabsProjPath ./\ndx11_use 1\n");
}

TEST_F(HistoryFileTest, UnwritableFolderIsSkipped) {
    AppSettings s;
    // The result is 1 even though nothing can be stored, so callers cannot detect a failed save
    // from it.
    EXPECT_EQ(historyFile(HistoryAccess::Write, s, dir() + "/absent"), 1);
    EXPECT_EQ(historyFile(HistoryAccess::Read, s, dir() + "/absent"), 1);
    EXPECT_FALSE(fileExists(dir() + "/absent"));
    EXPECT_EQ(s.fontSize, 16);
}

TEST_F(HistoryFileTest, ReadsOddFiles) {
    // Numbers are cut toward zero: 19.9px gives 19, -1.5 gives -1, and 0.4 gives 0, hence false. A
    // font size that fits an int is clamped, so -4 becomes 1 and 1000000000 becomes kMaxFontSize,
    // while 1e20 does not fit and leaves 16 in place.
    struct Case {
        const char* name;
        const char* text;
        int fontSize;
        int langFlag;
        const char* absProjPath;
        bool dx11;
    };
    // Values before reading: 16, 0, "./", true.
    const Case cases[] = {
        {"keys in any case", "FONTSIZE 20\nLangFlag 1\nABSPROJPATH /p/\nDX11_USE 0\n", 20, 1, "/p/",
         false},
        {"blank in the folder", "absProjPath /home/a b/c  d/\nfontSize 12\n", 12, 0,
         "/home/a b/c  d/", true},
        {"CRLF line ends", "fontSize 14\r\nabsProjPath /x y/\r\ndx11_use 0\r\n", 14, 0, "/x y/",
         false},
        {"unknown keys ignored", "colour 3\nfontSize 17\nfont 9\n", 17, 0, "./", true},
        {"any order, later wins", "dx11_use 0\nfontSize 30\nfontSize 24\n", 24, 0, "./", false},
        {"leading number, truncated", "fontSize 19.9px\nlangFlag -1.5\ndx11_use 0.4\n", 19, -1,
         "./", false},
        {"text that is not a number", "langFlag abc\ndx11_use yes\n", 16, 0, "./", false},
        {"font size at least 1", "fontSize 0\n", 1, 0, "./", true},
        {"negative font size", "fontSize -4\n", 1, 0, "./", true},
        {"font size beyond a screen", "fontSize 1000000000\n", kMaxFontSize, 0, "./", true},
        {"largest font size", "fontSize 128\n", 128, 0, "./", true},
        {"CRs at the end belong to the line end", "absProjPath /p/\r\r\nfontSize 12\r\r\n", 12, 0,
         "/p/", true},
        {"a folder of CRs only is no folder", "absProjPath \r\r\n", 16, 0, "./", true},
        {"numbers that do not fit set nothing", "fontSize 1e20\nlangFlag nan\n", 16, 0, "./", true},
        {"key without value keeps the setting", "absProjPath\nfontSize\nlangFlag 2\n", 16, 2, "./",
         true},
        {"blank lines and indentation", "\n\n   fontSize 21\n\t\nlangFlag 1\n", 21, 1, "./", true},
        {"empty file", "", 16, 0, "./", true},
        {"no line end at the end", "absProjPath /last/", 16, 0, "/last/", true},
    };
    // A fresh AppSettings per case stops values leaking from one row to the next. The fallback "?"
    // in the last check matters for the empty file case, where "" would also match a file that is
    // gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFileAtomic(path(), c.text));
        AppSettings s;
        EXPECT_EQ(historyFile(HistoryAccess::Read, s, dir()), 1);
        EXPECT_EQ(s.fontSize, c.fontSize);
        EXPECT_EQ(s.langFlag, c.langFlag);
        EXPECT_EQ(s.absProjPath, c.absProjPath);
        EXPECT_EQ(s.dx11_use, c.dx11);
        // Reading never rewrites a file that exists.
        EXPECT_EQ(readFile(path()).value_or("?"), c.text);
    }
}

TEST_F(HistoryFileTest, LinesAfterTheTenthAreIgnored) {
    // Unknown keys use up the limit too: after 9 of them fontSize is the tenth line and gives 30,
    // after 10 it is the eleventh and the default 16 stays.
    for (int before : {9, 10}) {
        SCOPED_TRACE(before);
        std::string text;
        for (int i = 0; i < before; ++i) text += "other " + std::to_string(i) + "\n";
        text += "fontSize 30\n";
        ASSERT_TRUE(writeFileAtomic(path(), text));
        AppSettings s;
        historyFile(HistoryAccess::Read, s, dir());
        EXPECT_EQ(s.fontSize, before < 10 ? 30 : 16);
    }
}

TEST_F(HistoryFileTest, EmptyDirectoryMeansTheWorkingDirectory) {
    EXPECT_EQ(historyPath(""), "./.history");
    EXPECT_EQ(historyPath("/opt/rvx"), "/opt/rvx/.history");
    EXPECT_EQ(historyPath("/opt/rvx/"), "/opt/rvx/.history");

    // The working directory belongs to the whole process, so it is restored before the check and
    // before TearDown deletes the folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    AppSettings s;
    s.langFlag = 1;
    historyFile(HistoryAccess::Write, s);
    std::filesystem::current_path(previous);
    EXPECT_EQ(readFile(path()).value_or(""),
              "fontSize 16\nlangFlag 1\nabsProjPath ./\ndx11_use 1\n");
}

}  // namespace
}  // namespace rv
