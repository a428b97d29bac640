/*
 * Reads and examines files through stdio and std::filesystem, reporting failures by return value.
 * Writing goes through a temporary file that is renamed over the target only once all data has
 * been written and closed, so a failed write leaves the old target in place. The order is open,
 * write, commit; the first error is remembered, which lets a caller skip checking single writes
 * and test only the commit.
 */
#include "base/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace rv {

namespace fs = std::filesystem;

std::optional<std::string> readFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string data;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, so a partly
    // read file is not returned as whole.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return std::nullopt;
    return data;
}

std::string WriteFailure::text(const std::string& shown) const {
    return "cannot write " + (shown.empty() ? path : shown) + ": " +
           (error != 0 ? std::strerror(error) : "unknown error");
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    // Being in the same folder keeps the rename within one file system, and the process id keeps
    // two processes from sharing a temporary.
    tempPath_ = path_ + ".tmp" + std::to_string(::getpid());
    file_ = std::fopen(tempPath_.c_str(), "wb");
    if (!file_) error_ = errno;
}

AtomicFile::~AtomicFile() {
    // After commit() file_ is null, so the renamed file is left alone.
    if (file_) {
        std::fclose(file_);
        std::remove(tempPath_.c_str());
    }
}

bool AtomicFile::write(const void* data, std::size_t bytes) {
    if (!file_) return false;
    // After one failure later writes are skipped, since data following a gap would be useless and
    // error_ must keep the first cause.
    if (!failed_ && bytes > 0 && std::fwrite(data, 1, bytes, file_) != bytes) {
        failed_ = true;
        error_ = errno;
    }
    return !failed_;
}

bool AtomicFile::commit() {
    if (!file_) return false;
    // Close the temporary file and rename it to the destination file.
    // The first failure's cause is kept: a short write is usually followed by a failing close.
    bool ok = !failed_;
    if (ok && (std::fflush(file_) != 0 || std::ferror(file_))) ok = false, error_ = errno;
    // The file is closed even after a failure, but only a first failure sets error_.
    if (std::fclose(file_) != 0 && ok) ok = false, error_ = errno;
    file_ = nullptr;
    if (ok && std::rename(tempPath_.c_str(), path_.c_str()) != 0) ok = false, error_ = errno;
    if (!ok) std::remove(tempPath_.c_str());
    return ok;
}

bool writeFileAtomic(const std::string& path, std::string_view data, WriteFailure* failure) {
    AtomicFile file(path);
    // The result can be ignored: commit() fails if the opening or this write did.
    file.write(data.data(), data.size());
    const bool ok = file.commit();
    if (!ok && failure) *failure = {path, file.error()};
    return ok;
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool makeDirectories(const std::string& path, WriteFailure* failure) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // Saved because the next call overwrites ec.
    const int created = ec.value();
    if (fs::is_directory(path, ec)) return true;
    // create_directories reports a file in the way as success on some library versions.
    if (failure) *failure = {path, created != 0 ? created : EEXIST};
    return false;
}

int readError(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return errno;
    // Opening a folder for reading succeeds; reading it does not.
    char byte;
    const bool failed = std::fread(&byte, 1, 1, f) == 0 && std::ferror(f);
    // Taken before fclose, which may change errno. An empty file reads no byte but sets no error,
    // so it gives 0.
    const int error = failed ? errno : 0;
    std::fclose(f);
    return error;
}

std::int64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    // The non-throwing increment is used; an error midway ends the loop and keeps the names
    // gathered so far.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace rv
