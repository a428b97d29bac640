/*
 * Sends messages to stderr and, while a run log is open, to that log too. Open logs form a stack
 * through currentLog and previous_: a log that opens becomes current, and destroying it puts the
 * one before back, so logs must be destroyed in reverse order of opening.
 */
#include "messages.h"

#include "base/ranks.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace rv::batch {

namespace {
RunLog* currentLog = nullptr;
}  // namespace

void say(const std::string& text) {
    // Of the ranks of a run, rank 0 speaks for all.
    if (!processRanks().leader()) return;
    std::fprintf(stderr, "rvx-batch: %s\n", text.c_str());
    if (RunLog* log = RunLog::current()) log->write("rvx-batch: " + text + "\n");
}

int fail(const std::string& text, int code) {
    say(text);
    return code;
}

std::string userPath(const std::string& projectDir, const std::string& projectPath) {
    namespace fs = std::filesystem;
    // Normalising drops the leading "./", so "case" with "./dump/run.log" gives
    // "case/dump/run.log".
    const fs::path inside = fs::path(projectPath).lexically_normal();
    if (inside.is_absolute()) return inside.string();
    return (fs::path(projectDir) / inside).string();
}

RunLog::RunLog(const std::string& path, const std::string& shownPath) : shownPath_(shownPath) {
    file_ = std::fopen(path.c_str(), "a");
    if (!file_) {
        // A log that failed to open never becomes current, so messages keep going to the one
        // already open.
        error_ = errno;
        return;
    }
    previous_ = currentLog;
    currentLog = this;
}

RunLog::~RunLog() {
    if (!file_) return;
    std::fclose(file_);
    currentLog = previous_;
}

void RunLog::write(const std::string& text) {
    if (!file_ || failed_) return;
    if (std::fputs(text.c_str(), file_) >= 0 && std::fflush(file_) == 0) return;
    failed_ = true;
    // Straight to stderr: say() would write into this log again.
    std::fprintf(stderr, "rvx-batch: cannot write %s: %s (the run log stops here)\n",
                 shownPath_.c_str(), std::strerror(errno));
}

RunLog* RunLog::current() { return currentLog; }

}  // namespace rv::batch
