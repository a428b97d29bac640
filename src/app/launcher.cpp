// posix_spawn with an argument vector and an edited environment.
#include "app/launcher.h"

#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

// Describes programs to start as data and runs them as child processes. The relaunch and help-page
// builders only fill in a LaunchCommand; nothing starts until SpawnLauncher::launch receives it,
// merges its changes into a copy of this process's environment and leaves environ itself
// untouched.
extern char** environ;

namespace rv {

namespace {

std::string variableName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> commandEnvironment(const LaunchCommand& command,
                                            const std::vector<std::string>& base) {
    std::vector<std::string> env;
    for (const std::string& entry : base) {
        const std::string name = variableName(entry);
        // Names in setEnv are dropped as well, so the old value does not stay beside the one
        // appended below: FOO=1 in base with FOO set to 2 gives just FOO=2. A name in both lists
        // ends up set.
        const bool removed =
            std::find(command.unsetEnv.begin(), command.unsetEnv.end(), name) !=
                command.unsetEnv.end() ||
            std::any_of(command.setEnv.begin(), command.setEnv.end(),
                        [&](const auto& kv) { return kv.first == name; });
        if (!removed) env.push_back(entry);
    }
    for (const auto& [name, value] : command.setEnv) env.push_back(name + "=" + value);
    return env;
}

int SpawnLauncher::launch(const LaunchCommand& command) {
    if (command.argv.empty() || command.program.empty()) return EINVAL;
    std::vector<std::string> base;
    for (char** e = environ; e && *e; ++e) base.emplace_back(*e);
    const std::vector<std::string> env = commandEnvironment(command, base);

    // These arrays borrow the strings of command.argv and env, which must stay unchanged until the
    // spawn call returns. The closing null pointers mark their ends.
    std::vector<char*> argv, envp;
    for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int rc = command.searchPath
                       ? posix_spawnp(&pid, command.program.c_str(), nullptr, nullptr,
                                      argv.data(), envp.data())
                       : posix_spawn(&pid, command.program.c_str(), nullptr, nullptr,
                                     argv.data(), envp.data());
    return rc;
}

std::string currentExecutable() {
    char path[PATH_MAX];
    // readlink writes no terminating null, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return std::string(path, static_cast<std::size_t>(n));
}

LaunchCommand relaunchCommand(const std::string& executable, bool softwareRendering) {
    LaunchCommand c;
    // The kernel's link to the running image still works when the file was replaced.
    c.program = "/proc/self/exe";
    // The path serves only as argv[0], so an empty one does not stop the relaunch.
    c.argv = {executable.empty() ? std::string("rvx") : executable};
    if (softwareRendering) c.setEnv.emplace_back(kSoftwareGlVariable, "1");
    else c.unsetEnv.emplace_back(kSoftwareGlVariable);
    return c;
}

LaunchCommand helpPageCommand(const std::string& helpAddress, const std::string& page) {
    LaunchCommand c;
    c.program = "xdg-open";
    c.searchPath = true;
    std::string address = helpAddress;
    // Both "help" and "help/" with page "a.html" give "help/a.html"; an empty address gets no
    // slash.
    if (!address.empty() && address.back() != '/') address += '/';
    c.argv = {"xdg-open", address + page};
    return c;
}

std::string fileAddress(const std::string& folder) {
    return "file://" + folder;
}

}  // namespace rv
