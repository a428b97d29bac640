// rvx-batch run on several MPI ranks (mpirun --oversubscribe, one thread per rank): the fields
// after the steps agree with the run of one process to the pressure tolerance (bit for bit on
// one rank), the logs agree, dumps written by four ranks restart one process and the other way
// round, and a case that cannot be cut into slabs fails on every rank with one message.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::pair<std::string, std::string>>;

class BatchMpiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mpirun refuses root unless told; the test machine runs as root.
        setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
        setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
        setenv("OMP_NUM_THREADS", "1", 1);
        dir_ = fs::temp_directory_path() / ("rv_mpi_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // rvx-batch with `args`, on `ranks` MPI ranks (0: a plain process without mpirun).
    int batch(int ranks, const std::string& args) {
        std::string cmd;
        if (ranks > 0)
            cmd = std::string(RV_MPIEXEC) +
                  " --oversubscribe --bind-to none --mca mpi_yield_when_idle 1 -np " +
                  std::to_string(ranks) + " ";
        cmd += std::string(RV_BATCH) + " " + args + " > " + (dir_ / "out.txt").string() + " 2> " +
               (dir_ / "err.txt").string();
        const int status = std::system(cmd.c_str());
        out_ = rv::readFile((dir_ / "out.txt").string()).value_or("");
        err_ = rv::readFile((dir_ / "err.txt").string()).value_or("");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A copy of a bundled example named `as`, with parameter rows changed or added.
    std::string copyExample(const std::string& name, const std::string& as, const Rows& rows) {
        const fs::path to = dir_ / as;
        fs::copy(fs::path(RV_SOURCE_DIR) / "examples" / name, to, fs::copy_options::recursive);
        const std::string file = (to / "input" / "param.txt").string();
        std::string text = rv::readFile(file).value();
        for (const auto& [key, value] : rows) {
            // Rows read "NNN:key   value  // comment".
            const std::size_t at = text.find(":" + key + " ");
            if (at == std::string::npos) {
                const std::size_t end = text.rfind("#End");
                text.insert(end == std::string::npos ? text.size() : end, key + " " + value + "\n");
                continue;
            }
            const std::size_t begin = text.find_first_not_of(' ', at + key.size() + 1);
            const std::size_t end = text.find(' ', begin);
            text.replace(begin, end - begin, value);
        }
        rv::writeFileAtomic(file, text);
        return to.string();
    }
    static std::string bytes(const std::string& file) { return rv::readFile(file).value_or(""); }
    static std::vector<double> raw(const std::string& file) {
        const std::string b = bytes(file);
        std::vector<double> v(b.size() / 8);
        std::memcpy(v.data(), b.data(), v.size() * 8);
        return v;
    }
    // Largest difference of two fields relative to the larger field's largest magnitude (with
    // a floor so that a field at rest compares in absolute terms).
    static double relativeDifference(const std::vector<double>& a, const std::vector<double>& b,
                                     double floor) {
        if (a.size() != b.size() || a.empty()) return 1e30;
        double scale = floor, diff = 0;
        for (std::size_t n = 0; n < a.size(); ++n) {
            if (!std::isfinite(a[n]) || !std::isfinite(b[n])) return 1e30;
            scale = std::max({scale, std::fabs(a[n]), std::fabs(b[n])});
            diff = std::max(diff, std::fabs(a[n] - b[n]));
        }
        return diff / scale;
    }
    // The numbers of a text log, line by line (headers give none).
    static std::vector<std::vector<double>> numbers(const std::string& text) {
        std::vector<std::vector<double>> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            std::vector<double> values;
            const char* p = line.c_str();
            char* end = nullptr;
            for (;;) {
                while (*p == ' ' || *p == '\t' || *p == ',') ++p;
                if (!*p) break;
                const double v = std::strtod(p, &end);
                if (end == p) break;
                values.push_back(v);
                p = end;
            }
            if (!values.empty()) lines.push_back(std::move(values));
        }
        return lines;
    }

    fs::path dir_;
    std::string out_, err_;
};

struct MpiCase {
    const char* example;
    Rows rows;
    std::vector<int> ranks;
    const char* runOptions;
    std::vector<const char*> fields;  // raw files compared
    std::vector<const char*> logs;    // text logs compared
};

// Fields and logs of 50 steps on 1 … 4 ranks against the one-process run: the same bits on one
// rank (the slab is the whole grid), and within the solve's tolerance on more (a rank reads its
// neighbours' border pressure one sweep old, as threads do).
TEST_F(BatchMpiTest, RanksAgreeWithOneProcessOnTheExamples) {
    const std::vector<MpiCase> cases = {
        {"duct3d",
         {{"latts", "50"}, {"nfile", "50"}, {"nfig", "0"}, {"nprocs", "1"}, {"peps", "1e-9"}},
         {1, 2, 3, 4},
         "--record Black --probe 1.2,0.5,0.5",
         {"ufld.raw", "vfld.raw", "wfld.raw", "pfld.raw"},
         {"force.txt", "probe_000_ascii.dat"}},
        // Two threads in each of two ranks: the thread blocks split each slab.
        {"duct3d",
         {{"latts", "50"}, {"nfile", "50"}, {"nfig", "0"}, {"nprocs", "2"}, {"peps", "1e-9"}},
         {2},
         "",
         {"ufld.raw", "vfld.raw", "wfld.raw", "pfld.raw"},
         {}},
        // The immersed boundary of the sphere reads image points across the slab borders;
        // fluid age and the mean-pressure adjustment are reductions and lists of their own.
        {"sphere3d",
         {{"latts", "50"},
          {"nfile", "50"},
          {"nfig", "0"},
          {"nprocs", "1"},
          {"peps", "1e-9"},
          {"ibm", "1"},
          {"ageFlag", "1"},
          {"presAdjustFlag", "1"}},
         {2, 4},
         "--record STL --probe 1.5,0.5,0.5",
         {"ufld.raw", "vfld.raw", "wfld.raw", "pfld.raw", "afld.raw"},
         {"force.txt", "probe_000_ascii.dat"}},
        // No probe and no readout: between the dumps the ranks gather only the velocity.
        {"channel2d",
         {{"latts", "50"}, {"nfile", "25"}, {"nfig", "0"}, {"nprocs", "1"}, {"peps", "1e-9"}},
         {1, 2, 3, 4},
         "",
         {"ufld.raw", "vfld.raw", "pfld.raw"},
         {}},
        // Pressure of a few mPa: the tolerance is tightened so that it, not the order of the
        // sweeps, decides the result.
        {"heated2d",
         {{"latts", "50"}, {"nfile", "50"}, {"nfig", "0"}, {"nprocs", "1"}, {"peps", "1e-12"}},
         {3},
         "--probe 0.05,0.05",
         {"ufld.raw", "vfld.raw", "pfld.raw", "tfld.raw", "rfld.raw"},
         {"probe_000_ascii.dat"}},
    };
    for (const MpiCase& c : cases) {
        SCOPED_TRACE(c.example);
        const std::string name = std::string(c.example) + "_" + std::to_string(&c - cases.data());
        const std::string ref = copyExample(c.example, name + "_ref", c.rows);
        ASSERT_EQ(batch(0, std::string("run --quiet --no-figures ") + c.runOptions + " " + ref), 0)
            << err_;
        for (int ranks : c.ranks) {
            SCOPED_TRACE("ranks " + std::to_string(ranks));
            const std::string run =
                copyExample(c.example, name + "_" + std::to_string(ranks), c.rows);
            ASSERT_EQ(
                batch(ranks, std::string("run --quiet --no-figures ") + c.runOptions + " " + run),
                0)
                << err_;
            EXPECT_EQ(err_, "");
            for (const char* field : c.fields) {
                SCOPED_TRACE(field);
                const std::string a = ref + "/dump/00000050/" + field;
                const std::string b = run + "/dump/00000050/" + field;
                ASSERT_TRUE(rv::fileExists(a)) << a;
                if (ranks == 1) {
                    EXPECT_TRUE(bytes(a) == bytes(b));
                    continue;
                }
                // Pressure: the solve's own tolerance over a few dozen steps; velocity follows.
                EXPECT_LT(relativeDifference(raw(a), raw(b), 1e-3), 2e-3);
            }
            // The fraction sum, each rank's part of it written at its offset, is the same file.
            const std::string bc = "/dump/00000050/bc.raw";
            EXPECT_GT(bytes(ref + bc).size(), 0u);
            EXPECT_TRUE(bytes(ref + bc) == bytes(run + bc));
            for (const char* log : c.logs) {
                SCOPED_TRACE(log);
                const std::string a = bytes(ref + "/dump/" + log);
                const std::string b = bytes(run + "/dump/" + log);
                ASSERT_FALSE(a.empty());
                if (ranks == 1) {
                    EXPECT_EQ(a, b);
                    continue;
                }
                const auto na = numbers(a), nb = numbers(b);
                ASSERT_EQ(na.size(), nb.size());
                for (std::size_t line = 0; line < na.size(); ++line) {
                    ASSERT_EQ(na[line].size(), nb[line].size()) << line;
                    for (std::size_t n = 0; n < na[line].size(); ++n)
                        EXPECT_NEAR(na[line][n], nb[line][n], 1e-6 + 5e-3 * std::fabs(na[line][n]))
                            << "line " << line << " column " << n;
                }
            }
        }
    }
}

// A dump written by four ranks starts a one-process run, and a dump of one process starts four
// ranks; both continue as the uninterrupted one-process run does. The dump's files are the
// one-process run's files (same names and sizes, info.txt with the same rows), the ranks
// writing each raw file together.
TEST_F(BatchMpiTest, DumpsRestartAcrossRankCounts) {
    const Rows first = {
        {"latts", "20"}, {"nfile", "20"}, {"nfig", "0"}, {"nprocs", "1"}, {"peps", "1e-9"}};
    const Rows second = {{"sts", "20"}, {"latts", "40"}, {"nfile", "20"},
                         {"nfig", "0"}, {"nprocs", "1"}, {"peps", "1e-9"}};
    const std::string ref = copyExample(
        "duct3d", "ref",
        {{"latts", "40"}, {"nfile", "20"}, {"nfig", "0"}, {"nprocs", "1"}, {"peps", "1e-9"}});
    ASSERT_EQ(batch(0, "run --quiet --no-figures " + ref), 0) << err_;
    for (const auto& [writer, reader] : {std::pair{4, 0}, std::pair{0, 4}}) {
        SCOPED_TRACE("written on " + std::to_string(writer) + ", restarted on " +
                     std::to_string(reader));
        const std::string run = copyExample("duct3d", "run" + std::to_string(writer), first);
        ASSERT_EQ(batch(writer, "run --quiet --no-figures " + run), 0) << err_;
        for (const auto& entry : fs::directory_iterator(ref + "/dump/00000020")) {
            const std::string name = entry.path().filename().string();
            ASSERT_TRUE(rv::fileExists(run + "/dump/00000020/" + name)) << name;
            EXPECT_EQ(fs::file_size(entry.path()), fs::file_size(run + "/dump/00000020/" + name))
                << name;
        }
        // And nothing else: no temporary of the ranks' collective writes is left.
        for (const auto& entry : fs::directory_iterator(run + "/dump/00000020"))
            EXPECT_TRUE(rv::fileExists(ref + "/dump/00000020/" + entry.path().filename().string()))
                << entry.path();
        EXPECT_EQ(numbers(bytes(ref + "/dump/00000020/info.txt")).size(),
                  numbers(bytes(run + "/dump/00000020/info.txt")).size());
        // The second half from the dump, on the other rank count.
        std::string param = bytes(run + "/input/param.txt");
        for (const auto& [key, value] : second) {
            const std::size_t at = param.find(":" + key + " ");
            if (at == std::string::npos) {
                param.insert(param.rfind("#End"), key + " " + value + "\n");
                continue;
            }
            const std::size_t begin = param.find_first_not_of(' ', at + key.size() + 1);
            param.replace(begin, param.find(' ', begin) - begin, value);
        }
        rv::writeFileAtomic(run + "/input/param.txt", param);
        ASSERT_EQ(batch(reader, "run --quiet --no-figures " + run), 0) << err_;
        for (const char* field : {"ufld.raw", "vfld.raw", "wfld.raw", "pfld.raw"}) {
            SCOPED_TRACE(field);
            EXPECT_LT(relativeDifference(raw(ref + "/dump/00000040/" + field),
                                         raw(run + "/dump/00000040/" + field), 1e-3),
                      2e-3);
        }
    }
}

// check prints every rank's slab; a grid too thin for the ranks fails on all of them with the
// reason said once, and nothing is computed.
TEST_F(BatchMpiTest, CheckPrintsTheRankLayoutAndThinSlabsAreRefused) {
    const std::string dir = copyExample("duct3d", "layout", {{"nprocs", "1"}});
    ASSERT_EQ(batch(3, "check " + dir), 0) << err_;
    EXPECT_NE(out_.find("ranks:       3, slabs along z with a halo of "), std::string::npos)
        << out_;
    EXPECT_NE(out_.find("  rank  0: z [0, 10)\n  rank  1: z [10, 21)\n  rank  2: z [21, 32)"),
              std::string::npos)
        << out_;
    // The summary is printed once, by rank 0.
    EXPECT_EQ(out_.find("grid:"), out_.rfind("grid:")) << out_;

    const std::string thin = copyExample("duct3d", "thin", {{"nprocs", "1"}, {"nz", "7"}});
    EXPECT_EQ(batch(4, "run --quiet --no-figures " + thin), 1);
    const std::string why = "4 ranks are too many for 7 nodes along z: rank 0 would own 1 planes";
    const std::size_t at = err_.find(why);
    EXPECT_NE(at, std::string::npos) << err_;
    EXPECT_EQ(at, err_.rfind(why)) << err_;
    EXPECT_FALSE(rv::fileExists(thin + "/dump/00000000/info.txt"));
}

}  // namespace

namespace {

// A run that diverges, and a dump rank 0 cannot write, stop every rank at the same step with a
// non-zero exit and the message said once; the dumps written before stay whole.
TEST_F(BatchMpiTest, AFailureStopsEveryRankWithOneMessage) {
    struct Case {
        const char* name;
        Rows rows;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"diverging",
         {{"latts", "400"}, {"nfile", "10"}, {"nfig", "0"}, {"nprocs", "1"}, {"cfl", "5"}},
         "the flow diverged at step"},
        {"unwritable",
         {{"latts", "30"}, {"nfile", "10"}, {"nfig", "0"}, {"nprocs", "1"}},
         "the run stopped at step 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = copyExample("duct3d", c.name, c.rows);
        fs::create_directories(dir + "/dump");
        // An old dump of step 10 whose ufld.raw is a folder: the new file cannot take its name.
        if (std::string(c.name) == "unwritable") {
            fs::create_directories(dir + "/dump/00000010/ufld.raw/taken");
            rv::writeFileAtomic(dir + "/dump/00000010/info.txt", "old");
        }
        EXPECT_EQ(batch(3, "run --quiet --no-figures " + dir), 1);
        const std::size_t at = err_.find(c.message);
        EXPECT_NE(at, std::string::npos) << err_;
        EXPECT_EQ(at, err_.rfind(c.message)) << err_;
        EXPECT_TRUE(rv::fileExists(dir + "/dump/00000000/info.txt"));
        EXPECT_FALSE(rv::fileExists(dir + "/dump/00000010/info.txt"));
        EXPECT_FALSE(rv::fileExists(dir + "/dump/00000020/info.txt"));
    }
}

}  // namespace
