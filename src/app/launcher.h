// Starting other programs without a shell: a command is a program and its argument vector, plus
// the environment changes it needs, started with posix_spawn. Used for the program's relaunch
// after the graphics choice changed (its own executable, with Mesa's software rasterizer forced
// for the software choice) and for opening help pages with xdg-open. Depends on the standard
// library and POSIX only.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rv {

struct LaunchCommand {
    std::string program;            // path (or, with searchPath, a name looked up in PATH)
    std::vector<std::string> argv;  // argv[0] first
    bool searchPath = false;
    // Variables set in the started program's environment, and variables removed from it.
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::vector<std::string> unsetEnv;
};

// Starts programs; tests put a recorder in its place.
class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts the command without waiting for it; 0 when it started, else the error number.
    virtual int launch(const LaunchCommand& command) = 0;
};

// The real launcher: posix_spawn(p) with the current environment changed as the command says.
class SpawnLauncher : public Launcher {
public:
    int launch(const LaunchCommand& command) override;
};

// Mesa's variable that forces its software rasterizer.
inline constexpr const char* kSoftwareGlVariable = "LIBGL_ALWAYS_SOFTWARE";

// The fresh copy of the running program: /proc/self/exe with argv[0] the resolved path of the
// executable (`executable`, as readlink of /proc/self/exe gives it), the software rasterizer
// forced when `softwareRendering`, and the variable removed otherwise.
LaunchCommand relaunchCommand(const std::string& executable, bool softwareRendering);
// The resolved path of the running executable ("" when it cannot be read).
std::string currentExecutable();

// The environment a command starts with: `base` ("NAME=value" entries) with the command's
// changes applied.
std::vector<std::string> commandEnvironment(const LaunchCommand& command,
                                            const std::vector<std::string>& base);

// "xdg-open <address>/<page>": the help page in the desktop's browser.
LaunchCommand helpPageCommand(const std::string& helpAddress, const std::string& page);

// The help address of an installed folder: "file://" followed by the absolute folder path.
std::string fileAddress(const std::string& folder);

}  // namespace rv
