// The one-process ranks and the process-wide choice of implementation.
#include "base/ranks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace rv {

void RankComm::abortAll(int code) {
    std::exit(code);
}

int RankComm::writeParts(const std::string& path, const double* data, std::size_t offset,
                         std::size_t count) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int error = 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    std::size_t left = count * sizeof(double);
    // Element offset to bytes: offset 3 starts at byte 24, and the gap before it reads as zeros.
    off_t at = static_cast<off_t>(offset * sizeof(double));
    // One pwrite may take only part of the bytes, so the loop resumes where the last one stopped.
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, bytes, left, at);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so EIO reports it instead of looping forever.
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        bytes += n, left -= std::size_t(n), at += n;
    }
    // close can report a late write failure; an earlier error takes precedence.
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

namespace {
RankComm gSingleRank;
// Never null, since installRanks replaces null with gSingleRank; processRanks relies on this.
RankComm* gRanks = &gSingleRank;
}  // namespace

RankComm& processRanks() {
    return *gRanks;
}

void installRanks(RankComm* ranks) {
    gRanks = ranks ? ranks : &gSingleRank;
}

}  // namespace rv
