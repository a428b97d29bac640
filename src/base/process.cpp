// Program launching with posix_spawnp and an argument vector; output capture through a pipe.
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace rv {
namespace {

// The regular-file test is needed because folders usually carry the execute permission too.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string findExecutable(const std::string& name) {
    if (name.empty()) return {};
    // A name with a slash is a path and is not searched for in PATH.
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string{};
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets a trailing colon yield a last empty part: "/bin:" is searched as "/bin", then
    // ".".
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty part of PATH names the working directory.
        const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(1, '.');
        const std::string candidate = dir + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

ChildProcess::~ChildProcess() {
    if (outFd_ >= 0) ::close(outFd_);
}

// Returns once the program is launched. On failure the members are left as they were and the
// descriptors opened here are closed again.
bool ChildProcess::start(const std::vector<std::string>& argv, CaptureOutput capture,
                         std::string* error) {
    if (argv.empty()) {
        if (error) *error = "no program given";
        return false;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // posix_spawnp takes non-const pointers; they point into argv's strings, which outlive the
    // call. The list must end with a null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (capture == CaptureOutput::Yes) {
        // Close-on-exec keeps the pipe's own descriptors out of the launched program; the copy
        // made by dup2 as its standard output stays open.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            if (error) *error = std::strerror(errno);
            posix_spawn_file_actions_destroy(&actions);
            return false;
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its writing end, or read() would never report the end of the output.
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    if (rc != 0) {
        if (pipeFds[0] >= 0) ::close(pipeFds[0]);
        // posix_spawnp returns the error number itself instead of setting errno.
        if (error) *error = argv[0] + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    outFd_ = pipeFds[0];
    // Non-blocking reads let running() collect what is there without waiting for more.
    if (outFd_ >= 0) ::fcntl(outFd_, F_SETFL, ::fcntl(outFd_, F_GETFL) | O_NONBLOCK);
    done_ = false;
    exitCode_ = -1;
    output_.clear();
    return true;
}

// Moves output from the pipe to output_. Without `block` it stops when the pipe is empty for now;
// with it, poll sleeps until data or the end arrives, and the loop goes on to the end.
void ChildProcess::drain(bool block) {
    if (outFd_ < 0) return;
    char buf[4096];
    for (;;) {
        if (block) {
            pollfd p{outFd_, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno == EINTR) continue;
        }
        const ssize_t n = ::read(outFd_, buf, sizeof buf);
        if (n > 0) {
            output_.append(buf, std::size_t(n));
            continue;
        }
        if (n == 0) {  // the writing end is closed
            ::close(outFd_);
            outFd_ = -1;
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN && block) continue;
        return;
    }
}

bool ChildProcess::running() {
    if (pid_ <= 0 || done_) return false;
    // Emptying the pipe on each call keeps a program with much output from stalling on a full
    // pipe.
    drain(false);
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    done_ = true;
    // Ending by a signal gives −1, as there is no exit status then.
    if (r == pid_) exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Output written between the first drain and the exit is still in the pipe.
    drain(true);
    return false;
}

int ChildProcess::wait() {
    if (pid_ <= 0) return -1;
    if (done_) return exitCode_;
    // Must come before waitpid: a program blocked on a full pipe would never exit, and both sides
    // would wait forever.
    drain(true);
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    done_ = true;
    if (r == pid_) exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitCode_;
}

bool launchDetached(const std::vector<std::string>& argv, std::string* error) {
    // Programs started this way are reaped at the next start, so none stays a zombie for long.
    static std::vector<pid_t> detached;
    std::erase_if(detached, [](pid_t pid) {
        int status = 0;
        // 0 means still running, so the entry stays; a reaped process or an error drops it.
        return ::waitpid(pid, &status, WNOHANG) != 0;
    });
    // The destructor only closes the pipe, so the program runs on after this object is gone; its
    // id is kept for later reaping.
    ChildProcess child;
    if (!child.start(argv, CaptureOutput::No, error)) return false;
    detached.push_back(child.pid());
    return true;
}

}  // namespace rv
