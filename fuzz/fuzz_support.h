// Shared by the fuzz targets: a property check that stops the run with the failing input, a
// private working folder per process (the readers take paths relative to the project folder),
// and the splitting of one input into the several files a reader takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace rv::fuzz {

// A broken property is a finding like a crash: report it and abort, so that the fuzzer saves
// the input and the replay fails.
[[noreturn]] inline void fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}
#define RV_FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : ::rv::fuzz::fail(__FILE__, __LINE__, #condition))

// The private working folder of this process (made once, removed at exit, left after a crash
// for inspection), entered for one input and left afterwards: the fuzzer itself reads and
// writes its corpus and artifacts relative to the directory it was started in.
class WorkFolder {
public:
    explicit WorkFolder(const char* name) {
        static const std::filesystem::path dir = make(name);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    ~WorkFolder() { std::filesystem::current_path(previous_); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

private:
    static std::filesystem::path make(const char* name) {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() /
            (std::string("rv_fuzz_") + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "input");
        std::filesystem::create_directories(dir / "dump");
        static std::filesystem::path keep;
        keep = dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(keep, ec);
        });
        return dir;
    }
    std::filesystem::path previous_;
};

inline void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void removeFile(const std::string& path) {
    std::remove(path.c_str());
}

// The parts of an input separated by lines "=====" ("\n=====\n"); at most maxParts, the last
// one taking the rest.
inline constexpr std::string_view kPartSeparator = "\n=====\n";
inline std::vector<std::string_view> splitParts(const std::uint8_t* data, std::size_t size,
                                                std::size_t maxParts) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < maxParts) {
        const std::size_t at = rest.find(kPartSeparator);
        if (at == std::string_view::npos) break;
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + kPartSeparator.size());
    }
    parts.push_back(rest);
    return parts;
}

}  // namespace rv::fuzz
