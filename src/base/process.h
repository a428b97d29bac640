// Starting other programs: always with an argument vector (posix_spawnp), never through a
// shell, so that paths with blanks, quotes or any other bytes reach the program unchanged.
// A started program can be waited for without blocking the caller (poll `running`), and its
// standard output can be captured (the file chooser prints the chosen path). Display-free.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace rv {

// The full path of an executable found in PATH (or the name itself when it holds a '/' and is
// executable); empty when there is none.
std::string findExecutable(const std::string& name);

enum class CaptureOutput { No, Yes };

// One started program. Destroying a ChildProcess that still runs leaves the program running
// (it is reaped by nobody; callers wait for the programs they start).
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up in PATH) with the arguments; false with a reason when it could
    // not be started. With CaptureOutput::Yes the program's standard output is collected.
    bool start(const std::vector<std::string>& argv, CaptureOutput capture = CaptureOutput::No,
               std::string* error = nullptr);
    // True while the program runs; collects pending output. After it ended, exitCode() holds
    // its exit status (-1 when it was ended by a signal).
    bool running();
    // Blocks until the program ends; returns its exit status.
    int wait();
    int exitCode() const { return exitCode_; }
    const std::string& output() const { return output_; }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    void drain(bool block);
    pid_t pid_ = -1;
    int outFd_ = -1;
    int exitCode_ = -1;
    bool done_ = false;
    std::string output_;
};

// Starts the program and returns at once; it is reaped by a later call. False when it could
// not be started.
bool launchDetached(const std::vector<std::string>& argv, std::string* error = nullptr);

}  // namespace rv
