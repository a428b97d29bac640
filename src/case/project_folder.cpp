// Project paths and the creation of a new project folder with its copied input files.
#include "case/project_folder.h"

#include <sys/stat.h>
#include <cerrno>

#include "base/files.h"
#include "base/image_file.h"

namespace rv {
namespace {

// Works out the paths of a project from a chosen path, creates its folders and copies input files
// into it. Backslashes are turned into slashes first, so the helpers that cut at the last slash
// need only look for one separator. The path set filled by projectPaths feeds the other two steps,
// and the folders must exist before the copying, which writes into the input folder.
std::string beforeLastSlash(const std::string& path) {
    const std::size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string{} : path.substr(0, cut);
}

std::string afterLastSlash(const std::string& path) {
    const std::size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// An empty folder means the current one, so a file name can be appended to the result in every
// case.
std::string withTrailingSlash(std::string folder) {
    if (folder.empty()) return "./";
    if (folder.back() != '/') folder += '/';
    return folder;
}

// A source that cannot be read counts as success, which makes each input file optional; only a
// failed write returns false.
bool copyFileWhole(const std::string& from, const std::string& to) {
    const std::optional<std::string> data = readFile(from);
    if (!data) return true;  // nothing to copy
    return writeFileAtomic(to, *data);
}

}  // namespace

std::string withSlashes(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// Keeps the final slash: "a/b.txt" gives "a/", and a bare "b.txt" gives "./".
std::string folderOf(const std::string& path) {
    const std::string p = withSlashes(path);
    const std::size_t cut = p.find_last_of('/');
    if (cut == std::string::npos) return "./";
    return p.substr(0, cut + 1);
}

// For a new project the chosen path is the project folder: "/work/run1/" gives the name "run1".
// Otherwise it is the parameter file, and the project lies two levels up:
// "/work/run1/input/param.txt" also gives "run1". A bare "param.txt" gives an empty name and "./"
// for both folders.
std::string projectPaths(const std::string& chosenPath, bool newProject, ProjectPathSet& paths) {
    std::string chosen = withSlashes(chosenPath);
    if (newProject) {
        while (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
        paths.projectFolder = chosen + "/";
        paths.inputFolder = paths.projectFolder + "input/";
        paths.paramFile = paths.inputFolder + "param.txt";
        paths.projectName = afterLastSlash(chosen);
    } else {
        paths.paramFile = chosen;
        const std::string input = beforeLastSlash(chosen);
        const std::string project = beforeLastSlash(input);
        paths.projectName = afterLastSlash(project);
        paths.inputFolder = withTrailingSlash(input);
        paths.projectFolder = withTrailingSlash(project);
    }
    return paths.projectName;
}

// The kind indexes the prefix table unchecked and must be 0 to 2; kind 1 with slot 3 gives
// "bcYZ3.bmp".
std::string boundaryBitmapName(int kind, int slot) {
    static constexpr const char* kPrefix[3] = {"bcXY", "bcYZ", "bcZX"};
    return std::string(kPrefix[kind]) + std::to_string(slot) + ".bmp";
}

ProjectSetupResult makeProjectFolders(const ProjectPathSet& paths, bool newProject) {
    ProjectSetupResult result;
    if (newProject) {
        // One level only: an existing folder or a missing parent both make the name unusable.
        std::string folder = paths.projectFolder;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (folder.empty() || ::mkdir(folder.c_str(), 0777) != 0) {
            result.error = ProjectSetupError::FolderNotCreated;
            return result;
        }
    }
    for (const char* sub : {"input", "figs", "dump"}) {
        ::mkdir((paths.projectFolder + sub).c_str(), 0777);  // existing folders are fine
    }
    return result;
}

// Stops at the first file that cannot be written and names its source path in the result; files
// copied before it stay.
ProjectSetupResult copySourceInputs(const std::string& sourceFolderIn,
                                    const ProjectPathSet& paths) {
    ProjectSetupResult result;
    const std::string source = withTrailingSlash(withSlashes(sourceFolderIn));
    auto fail = [&](const std::string& name) {
        result.error = ProjectSetupError::CopyFailed;
        result.file = source + name;
        return result;
    };
    for (int kind = 0; kind < 3; ++kind) {
        for (int slot = 0; slot < 10; ++slot) {
            const std::string name = boundaryBitmapName(kind, slot);
            // Bitmaps that are absent or do not load as images are skipped without an error; the
            // others are copied byte for byte, not re-encoded.
            if (loadRgbImage(source + name).empty()) continue;
            if (!copyFileWhole(source + name, paths.inputFolder + name)) return fail(name);
        }
    }
    for (const char* name : {"bc.stl", "param.txt", "bmp.txt"}) {
        if (!copyFileWhole(source + name, paths.inputFolder + name)) return fail(name);
    }
    return result;
}

}  // namespace rv
