// The project folder: deriving the project's folders and name from a picked path, and creating
// a new project (folders input, figs, dump) with the input files copied from a source project.
// Paths are '/'-separated strings; folders end with '/'. Depends on base/ (files, image
// decoding).
#pragma once

#include <string>

namespace rv {

struct ProjectPathSet {
    std::string projectFolder;  // ends with '/'
    std::string inputFolder;    // projectFolder + "input/"
    std::string paramFile;      // inputFolder + "param.txt", or the picked file
    std::string projectName;
};

// New project: `chosen` is the name typed in the save dialog (a path without extension), and
// the project is that folder. Existing project: `chosen` is any file of a project's input
// folder; the project is the folder above it. Sets `paths` and returns the project name.
std::string projectPaths(const std::string& chosen, bool newProject, ProjectPathSet& paths);

// The folder of a file path with a trailing '/' ("./" for a bare name).
std::string folderOf(const std::string& path);

// A path with every backslash shown as a slash.
std::string withSlashes(std::string path);

// Why a new project could not be made.
enum class ProjectSetupError { None, FolderNotCreated, CopyFailed };

struct ProjectSetupResult {
    ProjectSetupError error = ProjectSetupError::None;
    std::string file;  // the file that could not be copied
    bool ok() const { return error == ProjectSetupError::None; }
};

// Creates the project folder (failing when it exists or cannot be made: nothing is written
// then), then its input, figs and dump folders (existing ones are fine). Used for new
// projects; an existing project only gets its missing folders.
ProjectSetupResult makeProjectFolders(const ProjectPathSet& paths, bool newProject);

// Copies a source project's input files into paths.inputFolder: every boundary bitmap
// bcXY0 … bcZX9.bmp that decodes as an image, bc.stl, param.txt and bmp.txt (viz.txt is not
// copied). Missing source files are skipped. Each file is written whole or not at all, and only
// under the fixed names inside the new input folder. Stops at the first file that cannot be
// written and names it.
ProjectSetupResult copySourceInputs(const std::string& sourceFolder, const ProjectPathSet& paths);

// The names of the files copySourceInputs looks for, in its order.
std::string boundaryBitmapName(int kind, int slot);

}  // namespace rv
