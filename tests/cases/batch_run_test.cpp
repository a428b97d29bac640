// rvx-batch end to end: a tiny channel case made here, run, restarted, checked and timed, and
// the messages and exit codes of cases that cannot run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/image_file.h"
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
    // The tiny case: 24 × 12 nodes, Blue inflow on the left, 25 steps, a dump every 10, a
    // pressure tolerance that meets its dynamic pressure.
    void writeParams(const std::string& extra) {
        rv::writeFileAtomic(path("case/input/param.txt"),
                            "cmode 0\nparallel 0\nnx 24\nny 12\nnz 1\nlx 2\nly 1\nlatts 25\n"
                            "nfile 10\nnfig 0\nuinW 1\nuinB 1\nmu 1e-3\nrhoW 1.2\npeps 1e-8\n" +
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
    // The figures of the schedule, drawn off-screen (or one note when that cannot be done).
    const std::string note = "figure images";
    if (err_.find(note) == std::string::npos) {
        EXPECT_EQ(rv::listDirectory(path("case/figs")),
                  (std::vector<std::string>{"00000000.jpg", "00000025.jpg"}));
    } else {
        EXPECT_EQ(err_.find(note, err_.find(note) + 1), std::string::npos);
    }
    EXPECT_NE(err_.find("; 4 dumps written to " + caseDir() + "/dump\n"), std::string::npos) << err_;
    EXPECT_EQ(batch("run --quiet " + caseDir()), 0);
    EXPECT_EQ(err_, "");
}

TEST_F(BatchRunTest, NoFiguresOptionWritesNoImages) {
    ASSERT_EQ(batch("run --quiet --no-figures " + caseDir()), 0) << err_;
    EXPECT_TRUE(rv::listDirectory(path("case/figs")).empty());
    EXPECT_TRUE(rv::fileExists(path("case/dump/00000025/info.txt")));
}

TEST_F(BatchRunTest, RecordAndProbeOptionsFeedTheLogs) {
    ASSERT_EQ(batch("run --quiet --no-figures --record Black --probe 1.0,0.5 --probe 0.5,0.25 " +
                    caseDir()),
              0)
        << err_;
    EXPECT_TRUE(rv::fileExists(path("case/dump/probe_000_ascii.dat")));
    EXPECT_TRUE(rv::fileExists(path("case/dump/probe_001_ascii.dat")));
    const std::string force = rv::readFile(path("case/dump/force.txt")).value_or("");
    ASSERT_FALSE(force.empty());
    // The last line records Black (flag 1) and no other class.
    const std::string last = force.substr(force.rfind('\n', force.size() - 2) + 1);
    std::istringstream fields(last);
    std::string ts, time, black, blue;
    fields >> ts >> time >> black >> blue;
    EXPECT_EQ(ts, "20");
    EXPECT_EQ(black, "1");
    EXPECT_EQ(blue, "0");
    const std::string viz = rv::readFile(path("case/input/viz.txt")).value();
    EXPECT_NE(viz.find("\nnumProbes                                2\n"), std::string::npos);
    // Wrong values are refused before anything runs.
    for (const char* bad : {"--record Purple", "--record Blue", "--probe 1", "--probe 9,0.5",
                            "--probe 1,x"})
        EXPECT_NE(batch(std::string("run --quiet ") + bad + " " + caseDir()), 0) << bad;
}

TEST_F(BatchRunTest, PlotDrawsOneChartPerLogWithOnlyTheColumnsThatHoldValues) {
    EXPECT_NE(batch("plot --quiet " + caseDir()), 0);  // no log yet
    ASSERT_EQ(batch("run --quiet --no-figures --record Black --probe 1.0,0.5 " + caseDir()), 0) << err_;
    ASSERT_EQ(batch("plot " + caseDir()), 0) << err_;
    EXPECT_NE(out_.find("figs/force.png"), std::string::npos) << out_;
    const rv::RgbImage force = rv::loadRgbImage(path("case/figs/force.png"));
    const rv::RgbImage probe = rv::loadRgbImage(path("case/figs/probe_000_ascii.png"));
    ASSERT_FALSE(force.empty());
    ASSERT_FALSE(probe.empty());
    // One panel of 196 pixels per plotted column under a 40-pixel title band, 50 below:
    // force.txt of a 2D wall holds Fx, Fy and Mz (flags, other bodies and zero columns left out).
    EXPECT_EQ(force.width, 1200);
    EXPECT_EQ(force.height, 40 + 3 * 196 + 50);
    // The probe log holds rho (the constant density), u, v and dP; T, mass fraction and age are 0.
    EXPECT_EQ(probe.height, 40 + 4 * 196 + 50);
    // The charts are drawn: dark axes and coloured lines on white.
    int coloured = 0;
    for (int y = 0; y < force.height; ++y)
        for (int x = 0; x < force.width; ++x) {
            const std::uint32_t c = force.rgb(x, y);
            const int r = c >> 16, g = (c >> 8) & 255, b = c & 255;
            coloured += (std::max({r, g, b}) - std::min({r, g, b})) > 80;
        }
    EXPECT_GT(coloured, 500);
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

// A step fixed in param.txt holds on a restart (the dump's stored step is for adaptive runs),
// and check says the same as the run does.
TEST_F(BatchRunTest, RestartWithAFixedStepAdvancesTheClockByStepsTimesDeltat) {
    writeParams("deltat 1e-3\n");
    ASSERT_EQ(batch("run --quiet " + caseDir()), 0) << err_;
    auto timeOf = [&](const char* step) {
        const std::string info = rv::readFile(path("case/dump/") + step + "/info.txt").value();
        const std::size_t at = info.find("time:");
        EXPECT_NE(at, std::string::npos) << info;
        return std::strtod(info.c_str() + at + 5, nullptr);
    };
    const double t20 = timeOf("00000020");
    EXPECT_NEAR(t20, 20 * 1e-3, 1e-12);
    writeParams("deltat 1e-4\nsts 20\nlatts 40\n");
    ASSERT_EQ(batch("check " + caseDir()), 0) << err_;
    EXPECT_NE(out_.find("deltat 0.0001 s (fixed)"), std::string::npos) << out_;
    EXPECT_NE(out_.find("deltat 0.0001 s (fixed in param.txt)"), std::string::npos) << out_;
    ASSERT_EQ(batch("run --quiet " + caseDir()), 0) << err_;
    EXPECT_NEAR(timeOf("00000040"), t20 + 20 * 1e-4, 1e-12);
    // An adaptive run continues with the step stored in its dump.
    writeParams("sts 20\nlatts 40\n");
    ASSERT_EQ(batch("check " + caseDir()), 0) << err_;
    EXPECT_NE(out_.find("deltat 0.001 s (stored in the dump)"), std::string::npos) << out_;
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

    // A stored time step the run cannot go on with, and fields of a run that had diverged.
    const std::string info = rv::readFile(path("case/dump/00000010/info.txt")).value();
    std::string backwards = info;
    backwards.replace(backwards.find("deltat:"), backwards.find('\n', backwards.find("deltat:")) - backwards.find("deltat:"),
                      "deltat:  -1.000000e-03");
    rv::writeFileAtomic(path("case/dump/00000010/info.txt"), backwards);
    writeParams("sts 10\nlatts 40\n");
    for (const char* command : {"run --quiet ", "check "}) {
        EXPECT_NE(batch(command + caseDir()), 0) << command;
        EXPECT_NE(err_.find(caseDir() +
                            "/dump/00000010/info.txt is damaged: its time step deltat -0.001 s "
                            "is not a finite number above 0"),
                  std::string::npos)
            << command << err_;
    }
    rv::writeFileAtomic(path("case/dump/00000010/info.txt"), info);
    std::string u = rv::readFile(path("case/dump/00000010/ufld.raw")).value();
    const double nan = std::nan("");
    std::memcpy(&u[8 * 30], &nan, sizeof nan);
    rv::writeFileAtomic(path("case/dump/00000010/ufld.raw"), u);
    EXPECT_NE(batch("run --quiet " + caseDir()), 0);
    EXPECT_NE(err_.find("ufld.raw holds a value that is not a finite number (NaN or infinite) at "
                        "node (6, 1, 0)"),
              std::string::npos)
        << err_;
}

// A bitmap that exists but cannot be read stops check and run with the file and the reason;
// only a bitmap that is absent makes the domain all fluid.
TEST_F(BatchRunTest, UnreadableBitmapStopsTheCaseAndAMissingOneIsNoted) {
    const std::string whole = channelBitmap(48, 24);
    rv::writeFileAtomic(path("case/input/bcXY0.bmp"), whole.substr(0, whole.size() / 2));
    for (const char* command : {"run --quiet ", "check "}) {
        EXPECT_EQ(batch(command + caseDir()), 1) << command;
        EXPECT_NE(err_.find("rvx-batch: cannot read the boundary bitmap ./input/bcXY0.bmp: truncated"),
                  std::string::npos)
            << command << err_;
        EXPECT_EQ(err_.find("no boundary bitmap found"), std::string::npos) << err_;
    }
    EXPECT_FALSE(fs::exists(path("case/dump/00000000")));
    fs::remove(path("case/input/bcXY0.bmp"));
    EXPECT_EQ(batch("check " + caseDir()), 0) << err_;
    EXPECT_NE(out_.find("no boundary bitmap found"), std::string::npos) << out_;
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
        {"negative viscosity", "mu -1.2e-3\n", false,
         "[ERROR] \"mu\" is -0.0012: the viscosity cannot be negative."},
        {"'*' on a velocity", "vinB *\n", false,
         "[ERROR] \"vinB\" is \"*\": only the temperature and the mass fraction of an inflow "
         "colour can take the mean over the Magenta region."},
        {"negative fixed step", "deltat -1e-3\n", false, "\"deltat\" is -0.001"},
        {"no density", "rhoW 0\n", false, "\"rhoW\" is 0"},
        {"grid beyond the memory", "nx 2000000000\n", false,
         "[ERROR] The grid of 2000000000 x 12 x 1 nodes needs about "},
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
    // A value that is not a number is named beside the error it causes.
    writeParams("018:cfl abc\n");
    EXPECT_NE(batch("check " + caseDir()), 0);
    EXPECT_NE(err_.find("the value 'abc' of 'cfl' holds no number; it is read as -1"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find("[ERROR] Invalid \"cfl\" is specified."), std::string::npos) << err_;
    EXPECT_NE(batch("run " + path("no_such_folder")), 0);
    EXPECT_NE(err_.find("cannot open the project folder"), std::string::npos) << err_;
}

// A run that blows up stops as soon as that is certain, names the step, why and what to
// change, and calls good only a dump written before it became unsound.
TEST_F(BatchRunTest, DivergingRunStopsWithTheStepAndKeepsTheLastGoodDump) {
    struct Case {
        const char* extra;
        const char* why;
        const char* remedy;
        const char* goodDump;
    };
    const Case cases[] = {
        // A fixed step far beyond the Courant limit: stopped before step 1 is computed.
        {"deltat 0.5\nlatts 100\n", "diverged at step 0 (the fixed time step 0.5 s gives a "
                                      "Courant number of 5.75, above 1)",
         "set deltat below 0.087 s", "00000000"},
        {"cfl 5\nlatts 400\n", "more than 10 times the case's speed scale of 1 m/s",
         "set a smaller cfl", "00000000"},
        // Slower growth: stopped some dumps later, at a step that depends on the flow.
        {"cfl 1.5\nlatts 400\n", "more than 10 times the case's speed scale of 1 m/s",
         "set a smaller cfl", nullptr},
    };
    for (const Case& c : cases) {
        writeParams(c.extra);
        fs::remove_all(path("case/dump"));
        EXPECT_NE(batch("run --quiet " + caseDir()), 0) << c.extra;
        EXPECT_NE(err_.find(c.why), std::string::npos) << err_;
        EXPECT_NE(err_.find(c.remedy), std::string::npos) << err_;
        std::vector<std::string> dumps = rv::listDirectory(path("case/dump"));
        std::erase_if(dumps, [](const std::string& name) { return name.size() != 8; });
        ASSERT_FALSE(dumps.empty());
        // The newest dump on disk is the one named good.
        if (c.goodDump) {
            EXPECT_EQ(dumps.back(), c.goodDump) << c.extra;
        }
        EXPECT_NE(err_.find("The last good dump, " + caseDir() + "/dump/" + dumps.back() +
                            ", is kept."),
                  std::string::npos)
            << err_;
        for (const std::string& d : dumps) {
            // Every dump left behind holds a sound flow: finite, no faster than the rule allows.
            for (const char* f : {"ufld.raw", "vfld.raw"}) {
                const std::string u = rv::readFile(path("case/dump/") + d + "/" + f).value();
                std::vector<double> values(u.size() / 8);
                std::memcpy(values.data(), u.data(), values.size() * 8);
                for (double v : values) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 10) << d;
            }
        }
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

// The SOR sweeps (or multigrid cycles) reported are the ones run: a step converged at the first
// check ran one, a step that never converges runs loopmax; bench names the solver and the time
// the pressure solution took.
TEST_F(BatchRunTest, SweepsPerStepCountEverySweepRun) {
    struct Case {
        const char* extra;
        const char* perStep;
        const char* solver;
    };
    const Case cases[] = {
        {"peps 1e30\n", "SOR sweeps per step:    1.0\n", "pressure solver:        SOR sweeps\n"},
        {"peps 0\nloopmax 7\n", "SOR sweeps per step:    7.0\n", "SOR sweeps\n"},
        {"peps 0\nloopmax 0\n", "SOR sweeps per step:    0.0\n", "SOR sweeps\n"},
        {"presSolver 1\npeps 1e30\n", "V-cycles per step:      1.0\n",
         "pressure solver:        multigrid V-cycles, 4 levels\n"},
        {"presSolver 1\npeps 0\nloopmax 3\n", "V-cycles per step:      3.0\n", "multigrid"},
    };
    for (const Case& c : cases) {
        writeParams(c.extra);
        ASSERT_EQ(batch("bench " + caseDir() + " --steps 3"), 0) << err_;
        EXPECT_NE(out_.find(c.perStep), std::string::npos) << c.extra << out_;
        EXPECT_NE(out_.find(c.solver), std::string::npos) << c.extra << out_;
        EXPECT_NE(out_.find("pressure ms per step:   "), std::string::npos) << out_;
    }
    writeParams("peps 1e30\n");
    ASSERT_EQ(batch("run " + caseDir()), 0) << err_;
    EXPECT_NE(err_.find("1.0 SOR sweeps per step"), std::string::npos) << err_;
    writeParams("presSolver 1\npeps 1e30\n");
    ASSERT_EQ(batch("run " + caseDir()), 0) << err_;
    EXPECT_NE(err_.find("1.0 multigrid V-cycles per step"), std::string::npos) << err_;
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
            if (at == std::string::npos) {
                // A parameter the example leaves out: a row of its own before the end line.
                const std::size_t end = text.rfind("#End");
                text.insert(end == std::string::npos ? text.size() : end,
                            key + " " + value + "\n");
                continue;
            }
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

// The adaptive time step keeps the explicit diffusion stable: a cavity at Re 10 (its viscous
// limit, not the advective one, binds) never drives the fluid faster than its lid.
TEST_F(ExampleRunTest, LowReynoldsCavityWithAdaptiveStepsStaysBelowTheLidSpeed) {
    const std::string c = copyExample(
        "cavity2d", {{"nx", "64"}, {"ny", "64"}, {"mu", "0.12"}, {"latts", "200"}, {"nfile", "200"}});
    ASSERT_EQ(batch("run --quiet " + c), 0) << err_;
    const auto u = raw(c + "/dump/00000200/ufld.raw"), v = raw(c + "/dump/00000200/vfld.raw");
    ASSERT_EQ(u.size(), 64u * 64u);
    double fastest = 0;
    for (std::size_t n = 0; n < u.size(); ++n)
        fastest = std::max(fastest, std::hypot(u[n], v[n]));
    EXPECT_LE(fastest, 1.0 + 1e-9);
    EXPECT_GT(u[32 + 64 * 60], 0.1);  // the lid still drags the fluid along
}

// The step-0 dump holds the boundary values: the cavity's lid moves at its speed there, and
// the heated cavity's walls have their temperatures.
TEST_F(ExampleRunTest, StepZeroDumpHoldsTheBoundaryValues) {
    const std::string c = copyExample("cavity2d", {{"latts", "0"}, {"nfile", "1"}});
    ASSERT_EQ(batch("run --quiet " + c), 0) << err_;
    const auto u = raw(c + "/dump/00000000/ufld.raw");
    ASSERT_EQ(u.size(), 128u * 128u);
    double lid = 0;
    for (double value : u) lid = std::max(lid, value);
    EXPECT_NEAR(lid, 1.0, 1e-12);
    const std::string h = copyExample("heated2d", {{"latts", "0"}, {"nfile", "1"}});
    ASSERT_EQ(batch("run --quiet " + h), 0) << err_;
    const auto T = raw(h + "/dump/00000000/tfld.raw");
    ASSERT_EQ(T.size(), 80u * 80u);
    EXPECT_NEAR(*std::max_element(T.begin(), T.end()), 320.0, 1e-9);
    EXPECT_NEAR(*std::min_element(T.begin(), T.end()), 280.0, 1e-9);
}

// Cells inside the STL sphere reflect nothing into the flow: their velocity is 0, not the
// mirrored inflow of the domain's corner.
TEST_F(ExampleRunTest, SphereInteriorHoldsNoFlow) {
    const std::string c =
        copyExample("sphere3d", {{"parallel", "0"}, {"latts", "2"}, {"nfile", "2"}});
    ASSERT_EQ(batch("run --quiet " + c), 0) << err_;
    const auto u = raw(c + "/dump/00000002/ufld.raw");
    ASSERT_EQ(u.size(), 64u * 32u * 32u);
    // The sphere's centre (0.7, 0.5, 0.5) m and the nodes around it.
    for (int k = 14; k <= 17; ++k)
        for (int j = 14; j <= 17; ++j)
            for (int i = 20; i <= 24; ++i)
                EXPECT_NEAR(u[i + 64 * (j + 32 * k)], 0.0, 1e-12) << i << ' ' << j << ' ' << k;
}

// The temperature's diffusion is in the adaptive limit: the heated cavity with air (Pr 0.71)
// and with Pr 0.4 runs stable at cfl 0.5 and 1, its temperatures between the wall temperatures.
TEST_F(ExampleRunTest, HeatedCavityIsStableAtCflOneHalfForEveryPrandtlNumber) {
    // cfl 1 with the faster thermal diffusion of Pr 0.4 as well.
    const std::pair<const char*, const char*> runs[] = {{"0.5", "0.4"}, {"0.5", "0.71"}, {"1", "0.4"}};
    for (const auto& [cfl, pr] : runs) {
        const std::string c = copyExample("heated2d", {{"cfl", cfl}, {"Pr", pr}});
        ASSERT_EQ(batch("run --quiet " + c), 0) << cfl << ", " << pr << ": " << err_;
        const auto T = raw(c + "/dump/00002000/tfld.raw");
        ASSERT_EQ(T.size(), 80u * 80u);
        for (double t : T) ASSERT_TRUE(t >= 279.9 && t <= 320.1) << pr << ": " << t;
        fs::remove_all(c);
    }
}

// Mistakes that used to pass silently are named by check and run: misspelt parameter names
// with the closest catalogue name, limited construction parameters, a loose peps.
TEST_F(BatchRunTest, CheckAndRunNameWhatTheCaseIgnoresOrChanges) {
    struct Case {
        std::string extra;
        int count;                          // warnings in check's summary
        std::vector<std::string> warnings;  // texts among them
    };
    const Case cases[] = {
        {"", 0, {}},
        {"021:muu 1.2E-03\nlattss 30\n", 2,
         {"unknown parameter 'muu' on line 16 \u2014 did you mean 'mu'?",
          "unknown parameter 'lattss' on line 17 \u2014 did you mean 'latts'?"}},
        {"019:nfil abc\nmu xyz\n", 2,
         {"input/param.txt line 16: the value 'abc' of 'nfil' holds no number; it is read as -1",
          "input/param.txt line 17: 'mu' is followed by 'xyz', not a value"}},
        {"bcFactor 0\n", 1, {"bcFactor 0 is outside (0, 1]"}},
        {"mLoopMax 1000000000\n", 1, {"mLoopMax 1000000000 is outside 1"}},
        {"peps 1e-6\n", 1, {"peps 1e-06 stops the pressure sweeps", "peps 1e-08 meets it"}},
    };
    for (const Case& c : cases) {
        writeParams(c.extra);
        ASSERT_EQ(batch("check " + caseDir()), 0) << c.extra << err_;
        EXPECT_NE(out_.find("warnings:    " + std::to_string(c.count) + "\n"), std::string::npos)
            << c.extra << out_;
        for (const std::string& w : c.warnings) {
            EXPECT_NE(out_.find(w), std::string::npos) << c.extra << out_;  // in the summary
            EXPECT_NE(err_.find(w), std::string::npos) << c.extra << err_;  // and on stderr
        }
        ASSERT_EQ(batch("run --quiet " + caseDir()), 0) << c.extra << err_;
        for (const std::string& w : c.warnings)
            EXPECT_NE(err_.find(w), std::string::npos) << c.extra << err_;
        if (c.count == 0) {
            EXPECT_EQ(err_, "");
        } else {
            EXPECT_NE(err_.find("rvx-batch: warning: "), std::string::npos) << c.extra << err_;
        }
    }
}

// The heated cavity's buoyancy pressure (about 0.15 Pa) is what the default tolerance misses:
// check warns with the default and names the peps the example uses, which it then accepts.
TEST_F(ExampleRunTest, BuoyancyPepsWarningNamesThePepsThatMeetsIt) {
    const std::string c = copyExample("heated2d", {{"peps", "1.0000E-06"}});
    ASSERT_EQ(batch("check " + c), 0) << err_;
    EXPECT_NE(out_.find("warnings:    1\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("more than 1 % of the 0.152 Pa that drive the flow"), std::string::npos)
        << out_;
    EXPECT_NE(out_.find("peps 1e-08 meets it"), std::string::npos) << out_;
    fs::remove_all(c);
    const std::string fixed = copyExample("heated2d", {{"peps", "1e-08"}});
    ASSERT_EQ(batch("check " + fixed), 0) << err_;
    EXPECT_NE(out_.find("warnings:    0\n"), std::string::npos) << out_;
}

// Every bundled example is a case that can run.
TEST_F(BatchRunTest, BundledExamplesPassTheCheck) {
    int examples = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(RV_SOURCE_DIR) / "examples")) {
        if (!rv::fileExists((entry.path() / "input" / "param.txt").string())) continue;
        ++examples;
        EXPECT_EQ(batch("check " + entry.path().string()), 0) << entry.path() << ": " << err_;
        EXPECT_NE(out_.find("cells per class:"), std::string::npos);
        // ... and gives no warning: its peps meets its driving pressure.
        EXPECT_NE(out_.find("warnings:    0\n"), std::string::npos) << entry.path() << out_;
    }
    EXPECT_GE(examples, 1);
}

}  // namespace
