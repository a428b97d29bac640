// rvx-batch runs on several solver threads (each test declares 5 to ctest): thread blocks too
// thin for the over-relaxed pressure sweep are never made.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "support/bmp_writer.h"

namespace {

namespace fs = std::filesystem;

// Drives the batch program as a separate process on a generated case and judges it by exit code,
// printed text and dumped field. The fixture gives each test a scratch directory, and batch() runs
// one command and keeps its output in out_ and err_. The test writes the inputs, runs "check" to
// inspect the chosen split, then "run" to see that the solution stays bounded.
class BatchThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directories.
        dir_ = fs::temp_directory_path() / ("rv_cases_threads_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "case" / "input");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    int batch(const std::string& args) {
        const std::string cmd = std::string(RV_BATCH) + " " + args + " > " + path("out.txt") +
                                " 2> " + path("err.txt");
        const int status = std::system(cmd.c_str());
        // Each call replaces both texts, so a test must inspect them before calling batch() again.
        out_ = rv::readFile(path("out.txt")).value_or("");
        err_ = rv::readFile(path("err.txt")).value_or("");
        // Death by a signal gives -1, which no exit code can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path dir_;
    std::string out_, err_;
};

// A long, flat channel, 1024 x 10 nodes, on 5 threads: five y blocks would be 1–2 interior
// rows thick (and diverge within a few steps); case setup splits along x instead and says so.
TEST_F(BatchThreadsTest, FlatChannelOnFiveThreadsIsSplitAlongItsLength) {
    rv::writeFileAtomic(path("case/input/bcXY0.bmp"),
                        rv::test::encodeBmp(1024, 10, [](int x, int y) -> std::uint32_t {
                            // Rows 0 and 9 are black, leaving 8 interior rows: 8 / 5 gives blocks
                            // of 1 or 2.
                            if (y == 0 || y == 9) return 0x000000;
                            return x == 0 ? 0x0000FF : 0xFFFFFF;
                        }));
    // Spacing is equal both ways: 10.23 / 1023 = 0.09 / 9 = 0.01.
    rv::writeFileAtomic(path("case/input/param.txt"),
                        "cmode 0\nnprocs 5\nnx 1024\nny 10\nlx 10.23\nly 0.09\nlatts 40\n"
                        "nfile 40\nnfig 0\nuinW 1\nuinB 1\nmu 1e-3\nrhoW 1.2\npeps 1e-8\n"
                        "domx 1024\n#End of file");
    ASSERT_EQ(batch("check " + path("case")), 0) << err_;
    int threads = 0, offered = 0;
    const std::size_t at = out_.find("threads:");
    ASSERT_NE(at, std::string::npos) << out_;
    ASSERT_EQ(std::sscanf(out_.c_str() + at, "threads: %d of %d", &threads, &offered), 2);
    // With fewer than 5 threads offered, the split goes unchecked but the run below still counts.
    if (offered >= 5) {
        EXPECT_EQ(threads, 5);
        EXPECT_NE(out_.find("(blocks 5 x 1 x 1)"), std::string::npos) << out_;
        EXPECT_NE(out_.find("threads: blocks 1 x 5 x 1 would be thinner than 4 interior nodes"),
                  std::string::npos)
            << out_;
    }
    ASSERT_EQ(batch("run --quiet " + path("case")), 0) << err_;
    const std::string u = rv::readFile(path("case/dump/00000040/ufld.raw")).value_or("");
    // One 8-byte double per node, 81920 bytes; a missing file reads as empty and stops here.
    ASSERT_EQ(u.size(), 1024u * 10u * 8u);
    std::vector<double> values(u.size() / 8);
    std::memcpy(values.data(), u.data(), u.size());
    for (double v : values) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 3.0) << v;
}

}  // namespace
