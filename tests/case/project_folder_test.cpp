// Project paths from a picked file or a typed name, and the copying of a source project.
#include "case/project_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

#include "base/files.h"

namespace rv {
namespace {

// For a picked file the project is the parent of the folder that holds it, and the picked file
// itself becomes paramFile, even a bitmap. For a typed name the text is the project folder, and
// the input folder and param.txt are appended to it.
TEST(ProjectPaths, AnyFileOfTheInputFolderNamesTheProject) {
    struct Case {
        const char* chosen;
        bool isNew;
        const char *folder, *input, *param, *name;
    };
    const Case cases[] = {
        {"/home/u/caseA/input/bcXY0.bmp", false, "/home/u/caseA/", "/home/u/caseA/input/",
         "/home/u/caseA/input/bcXY0.bmp", "caseA"},
        {"/home/u/My case/input/param.txt", false, "/home/u/My case/", "/home/u/My case/input/",
         "/home/u/My case/input/param.txt", "My case"},
        {"./input/param.txt", false, "./", "./input/", "./input/param.txt", "."},
        {"/home/u/newCase", true, "/home/u/newCase/", "/home/u/newCase/input/",
         "/home/u/newCase/input/param.txt", "newCase"},
        {"C:\\work\\caseW\\input\\param.txt", false, "C:/work/caseW/", "C:/work/caseW/input/",
         "C:/work/caseW/input/param.txt", "caseW"},
    };
    for (const Case& c : cases) {
        // A fresh set for each case keeps a field that was not filled from passing with the last
        // case's value.
        ProjectPathSet p;
        EXPECT_EQ(projectPaths(c.chosen, c.isNew, p), c.name) << c.chosen;
        EXPECT_EQ(p.projectFolder, c.folder) << c.chosen;
        EXPECT_EQ(p.inputFolder, c.input) << c.chosen;
        EXPECT_EQ(p.paramFile, c.param) << c.chosen;
    }
    EXPECT_EQ(folderOf("/a/b c/input/x.bmp"), "/a/b c/input/");
    // A bare file name has no folder part, so the working directory stands in for it.
    EXPECT_EQ(folderOf("x.bmp"), "./");
}

TEST(ProjectFolder, AFailedCopyNamesTheFileAndLeavesNothingHalfWritten) {
    // The process id keeps test processes running at the same time out of each other's folders.
    const auto dir =
        std::filesystem::temp_directory_path() / ("rv_copy_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "src");
    // This is the only source file, so the test knows which name the failure must carry.
    ASSERT_TRUE(writeFileAtomic((dir / "src" / "param.txt").string(), "nx 4\n"));
    ProjectPathSet paths;
    projectPaths((dir / "made").string(), true, paths);
    // The project folder exists but its input folder does not: the write cannot happen.
    std::filesystem::create_directories(dir / "made");
    // The source can be read, so the failure comes from the destination, yet the result names the
    // source path.
    const ProjectSetupResult r = copySourceInputs((dir / "src").string(), paths);
    EXPECT_EQ(r.error, ProjectSetupError::CopyFailed);
    EXPECT_EQ(r.file, (dir / "src" / "param.txt").string());
    EXPECT_TRUE(std::filesystem::is_empty(dir / "made"));

    // A second creation of the same folder is refused.
    EXPECT_EQ(makeProjectFolders(paths, true).error, ProjectSetupError::FolderNotCreated);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rv
