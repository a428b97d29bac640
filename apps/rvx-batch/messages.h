// What rvx-batch tells its user: messages on stderr ("rvx-batch: ..."), copied into the run
// log (dump/run.log) while a run has one open, and paths named as the user gave the project
// folder. Depends on the standard library only.
#pragma once

#include <cstdio>
#include <string>

namespace rv::batch {

// Prints "rvx-batch: TEXT" on stderr and into the open run log.
void say(const std::string& text);
// say(text), then returns `code` (1 for a failure, 2 for a usage error).
int fail(const std::string& text, int code = 1);

// A path of the project (relative to the project folder, "./dump/00000400/ufld.raw") as the
// user sees it from where rvx-batch was started: the project folder as given in front
// ("case/dump/00000400/ufld.raw"; "./dump/..." when the folder was given as ".").
std::string userPath(const std::string& projectDir, const std::string& projectPath);

// The log of one run, appended to ./dump/run.log: opened by the run, it receives every message
// said while it is open, and the lines the run writes itself (case summary, progress).
class RunLog {
public:
    // Opens the file for appending; on failure, isOpen() is false and error() holds errno.
    // `shownPath` names the file in the message when a later write fails.
    RunLog(const std::string& path, const std::string& shownPath);
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    int error() const { return error_; }
    // Writes the text (a line or several) and flushes, so a run that is killed keeps its log.
    // The first write that fails is said on stderr with its cause; the log then stops.
    void write(const std::string& text);

    // The log messages go to: the most recently opened one that is still open, or none.
    static RunLog* current();

private:
    std::FILE* file_ = nullptr;
    std::string shownPath_;
    int error_ = 0;
    bool failed_ = false;
    RunLog* previous_ = nullptr;
};

}  // namespace rv::batch
