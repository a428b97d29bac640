// Starting a program from a test with an argument vector (no shell), its stdout and stderr
// sent to files or to a given descriptor, optionally as another user; and waiting for it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace rv::test {

struct ChildOptions {
    std::string outFile = "/dev/null";
    std::string errFile = "/dev/null";
    int errFd = -1;  // when set, stderr goes here instead of errFile
    int uid = -1;    // when set (and the test runs as root), the child runs as this user
};

inline pid_t startChild(const std::vector<std::string>& args, const ChildOptions& options = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child: only calls that are safe after fork, then exec.
    const int out = open(options.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = options.errFd >= 0 ? options.errFd
                                       : open(options.errFile.c_str(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (options.uid >= 0 && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(options.uid) != 0 || setuid(options.uid) != 0)
            _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
}

// The exit code, or 128 + the signal's number when the child was killed by a signal.
inline int waitChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace rv::test
