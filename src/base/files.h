// Files and folders for the whole program: whole-file reads, writes that appear whole or not
// at all (temporary beside the target, then rename), folder creation and listing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

// Reads a whole file; nullopt when it cannot be opened.
std::optional<std::string> readFile(const std::string& path);

// Why a file could not be written: its path and the errno value of the failing call.
struct WriteFailure {
    std::string path;
    int error = 0;
    bool failed() const { return !path.empty(); }
    // "cannot write PATH: No space left on device", the path given through `shown` (the
    // caller's way of naming files) when set.
    std::string text(const std::string& shown = "") const;
};

// Writes `data` to a temporary file beside `path`, then renames it over `path`.
// Returns false (and leaves `path` untouched) when any step fails; then `failure`, when given,
// says which file and why.
bool writeFileAtomic(const std::string& path, std::string_view data,
                     WriteFailure* failure = nullptr);

// Writes through a temporary beside the target: open, write, then commit() renames it into
// place. Destroying an uncommitted AtomicFile removes the temporary.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    std::FILE* get() { return file_; }
    bool write(const void* data, std::size_t bytes);
    // Flushes, closes and renames; false when anything failed on the way.
    bool commit();
    // The errno value of the first failing call (opening, writing, closing or renaming).
    int error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string tempPath_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    int error_ = 0;
};

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
// Creates the folder and its missing parents; true when it exists afterwards. Otherwise
// `failure`, when given, names the folder and the cause.
bool makeDirectories(const std::string& path, WriteFailure* failure = nullptr);
// The errno value that reading the file fails with (0 when it can be read): tells a file that
// is missing (ENOENT) from one that cannot be read (EACCES, EISDIR ...).
int readError(const std::string& path);
// Size in bytes, or -1 when the file cannot be examined.
std::int64_t fileSize(const std::string& path);
// Names (not paths) of the entries of a folder, sorted; empty when it cannot be read.
std::vector<std::string> listDirectory(const std::string& path);

}  // namespace rv
