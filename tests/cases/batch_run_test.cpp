// rvx-batch end to end: a tiny channel case made here, run, restarted, checked and timed, and
// the messages and exit codes of cases that cannot run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "support/bmp_writer.h"

namespace {

namespace fs = std::filesystem;

// A 24-bit BMP of w × h pixels: Blue first column, Black top and bottom rows, White elsewhere.
std::string channelBitmap(int w, int h) {
    return rv::test::encodeBmp(w, h, [h](int x, int y) -> std::uint32_t {
        if (y == 0 || y == h - 1) return 0x000000;
        if (x == 0) return 0x0000FF;
        return 0xFFFFFF;
    });
}

class BatchRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("rv_cases_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "case" / "input");
        writeParams("");
        rv::writeFileAtomic(path("case/input/bcXY0.bmp"), channelBitmap(48, 24));
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The tiny case: 24 × 12 nodes, Blue inflow on the left, 25 steps, a dump every 10.
    void writeParams(const std::string& extra) {
        rv::writeFileAtomic(path("case/input/param.txt"),
                            "cmode 0\nparallel 0\nnx 24\nny 12\nnz 1\nlx 2\nly 1\nlatts 25\n"
                            "nfile 10\nnfig 0\nuinW 1\nuinB 1\nmu 1e-3\nrhoW 1.2\n" +
                                extra + "#End of file");
    }
    // Runs rvx-batch with the arguments; returns its exit code, stdout and stderr in out_/err_.
    int batch(const std::string& args) {
        const std::string cmd = std::string(RV_BATCH) + " " + args + " > " + path("out.txt") +
                                " 2> " + path("err.txt");
        const int status = std::system(cmd.c_str());
        out_ = rv::readFile(path("out.txt")).value_or("");
        err_ = rv::readFile(path("err.txt")).value_or("");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string caseDir() const { return path("case"); }

    fs::path dir_;
    std::string out_, err_;
};

TEST_F(BatchRunTest, RunWritesDumpsAndSettingsButNotParamTxt) {
    const std::string paramBefore = rv::readFile(path("case/input/param.txt")).value();
    const fs::path start = fs::current_path();
    ASSERT_EQ(batch("run " + caseDir()), 0) << err_;
    EXPECT_EQ(fs::current_path(), start);
    EXPECT_EQ(rv::listDirectory(path("case/dump")),
              (std::vector<std::string>{"00000000", "00000010", "00000020", "00000025",
                                        "fields.xmf", "run.log"}));
    for (const char* step : {"00000000", "00000010", "00000020", "00000025"}) {
        const std::string folder = path("case/dump/") + step;
        EXPECT_EQ(rv::listDirectory(folder),
                  (std::vector<std::string>{"bc.raw", "fields.xmf", "info.txt", "pfld.raw",
                                            "ufld.raw", "vfld.raw", "wfld.raw", "yfld.raw"}));
        for (const char* raw : {"bc.raw", "pfld.raw", "ufld.raw", "vfld.raw", "wfld.raw", "yfld.raw"})
            EXPECT_EQ(rv::fileSize(folder + "/" + raw), 24 * 12 * 8) << step << "/" << raw;
        const std::string info = rv::readFile(folder + "/info.txt").value();
        EXPECT_EQ(info.substr(0, 12), "cmode:    0\n");
        EXPECT_NE(info.find("\nmesh:          24         12          1\n"), std::string::npos);
        EXPECT_NE(info.find("\nx0-x1(m):   0.000000e+00   2.000000e+00\n"), std::string::npos);
    }
    EXPECT_NE(rv::readFile(path("case/dump/00000000/info.txt")).value().find("time:    0.000000e+00"),
              std::string::npos);
    EXPECT_EQ(rv::readFile(path("case/input/param.txt")).value(), paramBefore);
    EXPECT_TRUE(rv::fileExists(path("case/input/viz.txt")));
    EXPECT_TRUE(rv::fileExists(path("case/input/bmp.txt")));
    // The figure note once, on stderr.
    const std::string note = "figure images";
    ASSERT_NE(err_.find(note), std::string::npos) << err_;
    EXPECT_EQ(err_.find(note, err_.find(note) + 1), std::string::npos);
    EXPECT_NE(err_.find("; 4 dumps written to " + caseDir() + "/dump\n"), std::string::npos) << err_;
    EXPECT_EQ(batch("run --quiet " + caseDir()), 0);
    EXPECT_EQ(err_, "");
}

TEST_F(BatchRunTest, RestartContinuesFromTheDumpWithoutRewritingIt) {
    ASSERT_EQ(batch("run --quiet " + caseDir()), 0) << err_;
    const std::string u20 = rv::readFile(path("case/dump/00000020/ufld.raw")).value();
    const auto written = fs::last_write_time(path("case/dump/00000020/info.txt"));
    writeParams("sts 20\nlatts 40\n");
    ASSERT_EQ(batch("run --quiet " + caseDir()), 0) << err_;
    EXPECT_EQ(fs::last_write_time(path("case/dump/00000020/info.txt")), written);
    EXPECT_EQ(rv::readFile(path("case/dump/00000020/ufld.raw")).value(), u20);
    EXPECT_TRUE(rv::fileExists(path("case/dump/00000030/info.txt")));
    EXPECT_TRUE(rv::fileExists(path("case/dump/00000040/info.txt")));
}

// A restart that cannot start says why and what to set.
TEST_F(BatchRunTest, FailedRestartNamesTheCauseAndTheStoredSteps) {
    ASSERT_EQ(batch("run --quiet " + caseDir()), 0) << err_;
    writeParams("sts 20\nlatts 40\n");
    ASSERT_EQ(batch("check " + caseDir()), 0) << err_;
    EXPECT_NE(out_.find("restart:     from " + caseDir() + "/dump/00000020, time "),
              std::string::npos)
        << out_;

    writeParams("sts 15\nlatts 40\n");
    EXPECT_NE(batch("run --quiet " + caseDir()), 0);
    EXPECT_NE(err_.find("cannot load the dump of step 15 for the restart: " + caseDir() +
                        "/dump/00000015/info.txt does not exist (dumps found at steps 0, 10, "
                        "20, 25); set sts in input/param.txt"),
              std::string::npos)
        << err_;

    writeParams("sts 20\nlatts 40\nlx 3\n");
    EXPECT_NE(batch("run --quiet " + caseDir()), 0);
    EXPECT_NE(err_.find("the dump covers x 0..2 m"), std::string::npos) << err_;

    writeParams("sts 20\nlatts 40\n");
    fs::resize_file(path("case/dump/00000020/pfld.raw"), 100);
    EXPECT_NE(batch("run --quiet " + caseDir()), 0);
    EXPECT_NE(err_.find("does not hold 24 x 12 x 1 doubles"), std::string::npos) << err_;
}

// With one thread, 0 → 20 equals 0 → 10 followed by a restart from the dump at 10 to 20.
TEST_F(BatchRunTest, RestartReproducesTheUninterruptedRunBitForBit) {
    writeParams("latts 20\n");
    ASSERT_EQ(batch("run --quiet " + caseDir()), 0) << err_;
    std::vector<std::string> straight;
    for (const char* f : {"ufld.raw", "vfld.raw", "wfld.raw", "pfld.raw"})
        straight.push_back(rv::readFile(path("case/dump/00000020/") + f).value());
    fs::remove_all(path("case/dump"));
    writeParams("latts 10\n");
    ASSERT_EQ(batch("run --quiet " + caseDir()), 0) << err_;
    writeParams("sts 10\nlatts 20\n");
    ASSERT_EQ(batch("run --quiet " + caseDir()), 0) << err_;
    int n = 0;
    for (const char* f : {"ufld.raw", "vfld.raw", "wfld.raw", "pfld.raw"})
        EXPECT_TRUE(rv::readFile(path("case/dump/00000020/") + f).value() == straight[n++]) << f;
}

TEST_F(BatchRunTest, CasesThatCannotRunGiveTheirMessageAndANonZeroExit) {
    struct Case {
        const char* what;
        std::string extra;
        bool removeParams;
        std::string message;
    };
    const Case cases[] = {
        {"missing param.txt", "", true,
         "Input files do not exist. Please check the path or create a new project."},
        {"cfl", "cfl 0\n", false, "[ERROR] Invalid \"cfl\" is specified."},
        {"one node in y", "ny 1\n", false, "at least two nodes"},
        {"restart dump missing", "sts 500\nlatts 600\n", false,
         "cannot load the dump of step 500"},
        {"latts before sts", "sts 20\nlatts 10\n", false,
         "latts 10 is before sts 20, so there is no step to run"},
    };
    for (const Case& c : cases) {
        writeParams(c.extra);
        if (c.removeParams) fs::remove(path("case/input/param.txt"));
        // check finds what would stop the run.
        for (const char* command : {"run ", "check "}) {
            EXPECT_NE(batch(command + caseDir()), 0) << command << c.what;
            EXPECT_NE(err_.find(c.message), std::string::npos) << command << c.what << ": " << err_;
        }
    }
    EXPECT_NE(batch("run " + path("no_such_folder")), 0);
    EXPECT_NE(err_.find("cannot open the project folder"), std::string::npos) << err_;
}

TEST_F(BatchRunTest, DivergingRunStopsWithTheStepAndKeepsTheLastGoodDump) {
    writeParams("deltat 0.5\nlatts 100\n");  // far beyond any stable time step
    EXPECT_NE(batch("run --quiet " + caseDir()), 0);
    EXPECT_NE(err_.find("the flow diverged at step "), std::string::npos) << err_;
    EXPECT_NE(err_.find("smaller cfl"), std::string::npos);
    std::vector<std::string> dumps = rv::listDirectory(path("case/dump"));
    std::erase_if(dumps, [](const std::string& name) { return name.size() != 8; });
    ASSERT_FALSE(dumps.empty());
    EXPECT_EQ(dumps.front(), "00000000");
    EXPECT_NE(err_.find("The last good dump, " + caseDir() + "/dump/" + dumps.back() + ", is kept."),
              std::string::npos)
        << err_;
    for (const std::string& d : dumps) {
        // Every dump left behind holds finite values.
        const std::string u = rv::readFile(path("case/dump/") + d + "/ufld.raw").value();
        std::vector<double> values(u.size() / 8);
        std::memcpy(values.data(), u.data(), values.size() * 8);
        for (double v : values) ASSERT_TRUE(std::isfinite(v)) << d;
    }
}

TEST_F(BatchRunTest, UnwritableDumpFolderStopsTheRun) {
    rv::writeFileAtomic(path("case/dump"), "a file where the folder should be");
    EXPECT_NE(batch("run --quiet " + caseDir()), 0);
    EXPECT_NE(err_.find("cannot write " + caseDir() + "/dump: Not a directory"), std::string::npos)
        << err_;
}

TEST_F(BatchRunTest, NewCheckAndBench) {
    ASSERT_EQ(batch("new " + path("fresh") + " --thermo"), 0) << err_;
    for (const char* sub : {"fresh/input", "fresh/figs", "fresh/dump"})
        EXPECT_TRUE(rv::isDirectory(path(sub))) << sub;
    const std::string param = rv::readFile(path("fresh/input/param.txt")).value();
    EXPECT_NE(param.find("cmode"), std::string::npos);
    EXPECT_NE(batch("new " + path("fresh")), 0);  // never overwrites a project
    EXPECT_EQ(rv::readFile(path("fresh/input/param.txt")).value(), param);
    // A project without bitmaps can be checked, and the check says what is missing.
    ASSERT_EQ(batch("check " + path("fresh")), 0) << err_;
    EXPECT_NE(out_.find("no boundary bitmap found (input/bcXY0.bmp"), std::string::npos) << out_;

    ASSERT_EQ(batch("check " + caseDir()), 0) << err_;
    EXPECT_NE(out_.find("grid:        24 x 12 x 1 nodes, 2D"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Blue"), std::string::npos);
    EXPECT_NE(out_.find("nx"), std::string::npos);  // differs from its default
    EXPECT_FALSE(rv::fileExists(path("case/dump/00000000")));

    ASSERT_EQ(batch("bench " + caseDir() + " --steps 5"), 0) << err_;
    EXPECT_NE(out_.find("ms per step"), std::string::npos) << out_;
    EXPECT_NE(out_.find("SOR sweeps per second"), std::string::npos);
    EXPECT_NE(out_.find("node updates per second"), std::string::npos);
    EXPECT_FALSE(rv::fileExists(path("case/dump/00000000")));

    EXPECT_NE(batch("frobnicate " + caseDir()), 0);
    EXPECT_NE(batch("bench " + caseDir() + " --steps"), 0);
    EXPECT_NE(err_.find("option --steps needs a value"), std::string::npos) << err_;
    EXPECT_EQ(batch("bench " + caseDir() + " --steps 0"), 2);
    EXPECT_NE(err_.find("--steps needs a positive number"), std::string::npos) << err_;
}

// Asking for more threads than the process may use runs on the cores it has, and check says so.
TEST_F(BatchRunTest, CheckSaysWhenTheThreadCountWasLowered) {
    writeParams("nprocs 100000\n");
    ASSERT_EQ(batch("check " + caseDir()), 0) << err_;
    EXPECT_NE(out_.find("100000 threads asked for, lowered to the"), std::string::npos) << out_;
    writeParams("nprocs 1\n");
    ASSERT_EQ(batch("check " + caseDir()), 0) << err_;
    EXPECT_EQ(out_.find("threads asked for"), std::string::npos) << out_;
}

// A bundled example copied into the test's folder, with some of its parameter rows changed.
class ExampleRunTest : public BatchRunTest {
protected:
    std::string copyExample(const std::string& name,
                            const std::vector<std::pair<std::string, std::string>>& rows) {
        const fs::path to = dir_ / name;
        fs::copy(fs::path(RV_SOURCE_DIR) / "examples" / name, to, fs::copy_options::recursive);
        const std::string file = (to / "input" / "param.txt").string();
        std::string text = rv::readFile(file).value();
        for (const auto& [key, value] : rows) {
            // Rows read "NNN:key   value  // comment".
            const std::size_t at = text.find(":" + key + " ");
            EXPECT_NE(at, std::string::npos) << key;
            if (at == std::string::npos) continue;
            const std::size_t begin = text.find_first_not_of(' ', at + key.size() + 1);
            const std::size_t end = text.find(' ', begin);
            text.replace(begin, end - begin, value);
        }
        rv::writeFileAtomic(file, text);
        return to.string();
    }
    // The doubles of a raw dump file.
    static std::vector<double> raw(const std::string& file) {
        const std::string bytes = rv::readFile(file).value_or("");
        std::vector<double> v(bytes.size() / 8);
        std::memcpy(v.data(), bytes.data(), v.size() * 8);
        return v;
    }
};

// The physics the examples are there to show, on their own grids: the lid drives one clockwise
// vortex, the heated wall makes the air rise and the cold one sink, the channel carries its
// inflow to the outlet.
TEST_F(ExampleRunTest, TwoDimensionalExamplesShowTheirFlows) {
    {
        const std::string c = copyExample("cavity2d", {{"latts", "2000"}, {"nfile", "2000"}});
        ASSERT_EQ(batch("run --quiet " + c), 0) << err_;
        const auto u = raw(c + "/dump/00002000/ufld.raw"), v = raw(c + "/dump/00002000/vfld.raw");
        ASSERT_EQ(u.size(), 128u * 128u);
        auto at = [](const std::vector<double>& f, int i, int j) { return f[i + 128 * j]; };
        EXPECT_GT(at(u, 64, 120), 0.1);   // along the lid
        EXPECT_LT(at(u, 64, 20), 0.0);    // back along the bottom
        EXPECT_LT(at(v, 118, 64), -0.02); // down the right wall
        EXPECT_GT(at(v, 10, 64), 0.01);   // up the left wall
    }
    {
        const std::string c = copyExample("heated2d", {});
        ASSERT_EQ(batch("run --quiet " + c), 0) << err_;
        const auto v = raw(c + "/dump/00002000/vfld.raw"), T = raw(c + "/dump/00002000/tfld.raw");
        ASSERT_EQ(v.size(), 80u * 80u);
        EXPECT_GT(v[3 + 80 * 40], 0.01);   // rising at the hot Red wall (left)
        EXPECT_LT(v[76 + 80 * 40], -0.01); // sinking at the cold Cyan wall (right)
        for (double t : T) ASSERT_TRUE(t >= 279.9 && t <= 320.1) << t;
    }
    {
        const std::string c = copyExample("channel2d", {{"latts", "300"}, {"nfile", "300"}});
        ASSERT_EQ(batch("run --quiet " + c), 0) << err_;
        const auto u = raw(c + "/dump/00000300/ufld.raw");
        ASSERT_EQ(u.size(), 160u * 60u);
        // Mean outflow over the open height (walls take two nodes at top and bottom).
        double sum = 0;
        for (int j = 2; j < 58; ++j) sum += u[159 + 160 * j];
        EXPECT_NEAR(sum / 56, 1.0, 0.15);
    }
}

// Every bundled example is a case that can run.
TEST_F(BatchRunTest, BundledExamplesPassTheCheck) {
    int examples = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(RV_SOURCE_DIR) / "examples")) {
        if (!rv::fileExists((entry.path() / "input" / "param.txt").string())) continue;
        ++examples;
        EXPECT_EQ(batch("check " + entry.path().string()), 0) << entry.path() << ": " << err_;
        EXPECT_NE(out_.find("cells per class:"), std::string::npos);
    }
    EXPECT_GE(examples, 1);
}

}  // namespace
