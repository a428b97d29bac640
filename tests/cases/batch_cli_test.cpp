// rvx-batch as a command-line tool: help, version and usage errors; the installed tree; the
// progress line on an 80-column terminal; the run log; interrupts and the restart from the
// dump they leave; incomplete dump folders; write and read failures that say why.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "cases/child_process.h"
#include "support/bmp_writer.h"

namespace {

namespace fs = std::filesystem;
using rv::test::ChildOptions;
using rv::test::startChild;
using rv::test::waitChild;

constexpr int kNobody = 65534;

class BatchCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("rv_cli_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "case" / "input");
        fs::permissions(dir_, fs::perms::all, fs::perm_options::add);
        writeParams("");
        rv::writeFileAtomic(path("case/input/bcXY0.bmp"),
                            rv::test::encodeBmp(48, 24, [](int x, int y) -> std::uint32_t {
                                if (y == 0 || y == 23) return 0x000000;
                                return x == 0 ? 0x0000FF : 0xFFFFFF;
                            }));
    }
    void TearDown() override {
        // Folders made read-only by a test are opened again so that they can be removed.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string caseDir() const { return path("case"); }
    // The tiny channel case: 24 × 12 nodes, one thread, a dump every 10 steps.
    void writeParams(const std::string& extra) {
        rv::writeFileAtomic(path("case/input/param.txt"),
                            "cmode 0\nparallel 0\nnx 24\nny 12\nnz 1\nlx 2\nly 1\nlatts 25\n"
                            "nfile 10\nnfig 0\nuinW 1\nuinB 1\nmu 1e-3\nrhoW 1.2\npeps 1e-8\n" +
                                extra + "#End of file");
    }
    // Runs a program to its end; its exit code, with stdout and stderr in out_ and err_.
    int runProgram(std::vector<std::string> args, int uid = -1) {
        ChildOptions options;
        options.outFile = path("out.txt");
        options.errFile = path("err.txt");
        options.uid = uid;
        const int code = waitChild(startChild(args, options));
        out_ = rv::readFile(path("out.txt")).value_or("");
        err_ = rv::readFile(path("err.txt")).value_or("");
        return code;
    }
    int batch(std::vector<std::string> args, int uid = -1) {
        args.insert(args.begin(), RV_BATCH);
        return runProgram(args, uid);
    }
    // Gives the test's tree to `nobody` when the test runs as root, so that permissions bite.
    int unprivilegedUser() {
        if (geteuid() != 0) return -1;
        for (const auto& entry : fs::recursive_directory_iterator(dir_))
            if (lchown(entry.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << entry.path();
        if (chown(dir_.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << dir_;
        return kNobody;
    }
    // Waits (polling) until the file exists; false after `seconds`.
    static bool awaitFile(const std::string& file, double seconds = 20) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!rv::fileExists(file)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    fs::path dir_;
    std::string out_, err_;
};

TEST_F(BatchCliTest, HelpVersionAndUsageErrors) {
    for (const char* help : {"--help", "-h", "help"}) {
        ASSERT_EQ(batch({help}), 0) << help;
        for (const char* text :
             {"usage: rvx-batch run DIR [--quiet]", "rvx-batch new DIR [--thermo]",
              "rvx-batch check DIR", "rvx-batch bench DIR [--steps N]", "rvx-batch COMMAND --help",
              "--version", "commands:", "options:"})
            EXPECT_NE(out_.find(text), std::string::npos) << help << ": " << text << "\n" << out_;
    }
    ASSERT_EQ(batch({"run", "--help"}), 0);
    EXPECT_EQ(
        out_.rfind("usage: rvx-batch run DIR [--quiet] [--no-figures] [--record CLASS,...]\n", 0),
        0u)
        << out_;
    EXPECT_NE(out_.find("restart"), std::string::npos);
    EXPECT_EQ(out_.find("--thermo"), std::string::npos) << "only run's options";
    ASSERT_EQ(batch({"help", "bench"}), 0);
    EXPECT_NE(out_.find("--steps N"), std::string::npos);

    ASSERT_EQ(batch({"--version"}), 0);
    EXPECT_TRUE(std::regex_match(out_, std::regex("Rheovantic\\+ rvx-batch 2025R1\\.0 \\(build "
                                                  "([0-9a-f]{12}(-modified)?|unknown)\\)\n")))
        << out_;

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"run", caseDir(), "--frobnicate"},
         "unknown option --frobnicate; see rvx-batch run --help"},
        {{"--frobnicate"}, "unknown option --frobnicate; see rvx-batch --help"},
        {{"run", caseDir(), "--thermo"},
         "option --thermo is not an option of run; see rvx-batch run --help"},
        {{"frobnicate", caseDir()}, "unknown command frobnicate; see rvx-batch --help"},
        {{}, "no command given; see rvx-batch --help"},
        {{"run"}, "run needs DIR; see rvx-batch run --help"},
        {{"check", caseDir(), "extra"}, "unexpected extra"},
        {{"bench", caseDir(), "--steps=x"}, "--steps needs a positive number (not x)"},
        {{"bench", caseDir(), "--steps"},
         "option --steps needs a value (--steps N); see rvx-batch bench --help"},
        {{"run", caseDir(), "--quiet=1"}, "option --quiet takes no value"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(batch(c.args), 2) << c.message;
        EXPECT_NE(err_.find(c.message), std::string::npos) << c.message << ": " << err_;
        EXPECT_EQ(out_, "");
    }
    EXPECT_FALSE(rv::fileExists(path("case/dump"))) << "no usage error ran anything";
}

// The install rule puts the program, the examples and the documentation under the prefix, and
// the installed program runs an installed example.
TEST_F(BatchCliTest, InstallsIntoAPrefix) {
    const std::string prefix = path("prefix");
    ASSERT_EQ(runProgram({RV_CMAKE, "--install", RV_BUILD_DIR, "--prefix", prefix}), 0) << err_;
    const std::string program = prefix + "/bin/rvx-batch";
    EXPECT_EQ(access(program.c_str(), X_OK), 0);
    for (const char* file :
         {"share/rheovantic/examples/cavity2d/input/param.txt",
          "share/rheovantic/examples/cavity2d/input/bcXY0.bmp",
          "share/rheovantic/examples/sphere3d/input/bc.stl", "share/doc/rheovantic/README.md",
          "share/doc/rheovantic/parameters.md"})
        EXPECT_TRUE(rv::fileExists(prefix + "/" + file)) << file;
    EXPECT_TRUE(rv::isDirectory(prefix + "/share/rheovantic/examples/cavity2d/dump"));
    EXPECT_FALSE(rv::fileExists(prefix + "/share/rheovantic/examples/cavity2d/dump/.gitkeep"));
    ASSERT_EQ(runProgram({program, "--version"}), 0);
    EXPECT_EQ(out_.rfind("Rheovantic+ rvx-batch 2025R1.0 (build ", 0), 0u) << out_;
    // An installed example copied out, as the README tells a user to do, runs.
    fs::copy(prefix + "/share/rheovantic/examples/cavity2d", path("mine"),
             fs::copy_options::recursive);
    ASSERT_EQ(runProgram({program, "check", path("mine")}), 0) << err_;
    EXPECT_NE(out_.find("grid:        128 x 128 x 1 nodes, 2D"), std::string::npos) << out_;
}

// On a terminal of 80 columns the progress is one line rewritten in place, never wider than
// the terminal, the fields on the right dropped.
TEST_F(BatchCliTest, ProgressLineFitsAnEightyColumnTerminal) {
    writeParams("latts 3000\nnfile 0\n");
    int master = -1, slave = -1;
    struct winsize size {};
    size.ws_col = 80;
    size.ws_row = 24;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ChildOptions options;
    options.errFd = slave;
    const pid_t pid = startChild({RV_BATCH, "run", caseDir()}, options);
    close(slave);
    std::string screen;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        screen.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    ASSERT_EQ(waitChild(pid), 0) << screen;

    // The updates: "\r" + line + "\033[K", all on one terminal line.
    const std::size_t first = screen.find("\rstep ");
    ASSERT_NE(first, std::string::npos) << screen;
    const std::size_t end = screen.find('\n', first);
    ASSERT_NE(end, std::string::npos);
    std::string updates = screen.substr(first, end - first);
    // The terminal sends a newline as "\r\n".
    if (!updates.empty() && updates.back() == '\r') updates.pop_back();
    std::vector<std::string> lines;
    for (std::size_t at = 0; (at = updates.find('\r', at)) != std::string::npos; ++at) {
        const std::size_t stop = updates.find("\033[K", at);
        ASSERT_NE(stop, std::string::npos);
        lines.push_back(updates.substr(at + 1, stop - at - 1));
    }
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 79u) << line;
        EXPECT_EQ(line.rfind("step ", 0), 0u) << line;
        EXPECT_NE(line.find("left "), std::string::npos) << line;
    }
    EXPECT_EQ(lines.back().rfind("step 3000/3000  100.0%", 0), 0u) << lines.back();
    // The whole line is wider than 80 columns: the last fields were dropped, not wrapped.
    EXPECT_EQ(lines.back().find("ms/step"), std::string::npos) << lines.back();
    // The run log holds the whole plain line.
    const std::string log = rv::readFile(path("case/dump/run.log")).value_or("");
    EXPECT_NE(log.find("step 3000/3000  100.0%  left 0:00:00  t "), std::string::npos) << log;
    EXPECT_NE(log.find(" ms/step\n"), std::string::npos) << log;
}

// dump/run.log: appended per run with the start, the command, the case summary, the progress,
// the notes and the final line or the error.
TEST_F(BatchCliTest, RunLogKeepsEveryRunInTheCaseFolder) {
    ASSERT_EQ(batch({"run", "--quiet", caseDir()}), 0) << err_;
    EXPECT_EQ(err_, "");
    writeParams("cfl 0\n");
    EXPECT_EQ(batch({"run", caseDir()}), 1);
    const std::string log = rv::readFile(path("case/dump/run.log")).value();
    const std::regex start(
        "==== \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\S+  "
        "rvx-batch run (--quiet )?" +
        caseDir() + "\n");
    const auto runs =
        std::distance(std::sregex_iterator(log.begin(), log.end(), start), std::sregex_iterator());
    EXPECT_EQ(runs, 2) << log;
    for (const char* text :
         {"Rheovantic+ 2025R1.0 (build ", "grid:        24 x 12 x 1 nodes, 2D", "threads:     1 of",
          "step 25/25  100.0%", "rvx-batch: done, steps 0 to 25",
          "rvx-batch: [ERROR] Invalid \"cfl\" is specified."})
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    EXPECT_LT(log.find("rvx-batch: done"), log.find("[ERROR] Invalid"));
}

// Ctrl-C or SIGTERM: the step in progress is finished and dumped, the message says where to
// restart, the exit code is 128 + the signal; the restart from that dump runs on.
TEST_F(BatchCliTest, InterruptedRunDumpsItsStepAndRestartsFromIt) {
    const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [sig, code] : signals) {
        fs::remove_all(path("case/dump"));
        writeParams("latts 100000000\nnfile 100000000\n");
        ChildOptions options;
        options.errFile = path("err.txt");
        const pid_t pid = startChild({RV_BATCH, "run", "--quiet", caseDir()}, options);
        // Dump 0 is written before the first step: the run is in its loop.
        ASSERT_TRUE(awaitFile(path("case/dump/00000000/info.txt")));
        kill(pid, sig);
        EXPECT_EQ(waitChild(pid), code);
        const std::string err = rv::readFile(path("err.txt")).value();
        std::smatch m;
        ASSERT_TRUE(std::regex_search(err, m,
                                      std::regex("rvx-batch: interrupted at step (\\d+); "
                                                 "the dump (\\S+) is complete; restart "
                                                 "with sts (\\d+)\n")))
            << err;
        const int step = std::stoi(m[1]);
        EXPECT_GT(step, 0);
        EXPECT_EQ(m[3], m[1]);
        char folder[32];
        std::snprintf(folder, sizeof folder, "/dump/%08d", step);
        EXPECT_EQ(m[2], caseDir() + folder);
        EXPECT_TRUE(rv::fileExists(caseDir() + folder + "/info.txt"));
        EXPECT_EQ(rv::fileSize(caseDir() + folder + "/ufld.raw"), 24 * 12 * 8);
        EXPECT_NE(rv::readFile(path("case/dump/run.log")).value().find(m[0].str()),
                  std::string::npos);
        const std::string xmf = rv::readFile(path("case/dump/fields.xmf")).value();
        EXPECT_NE(xmf.find(std::string(folder + 6) + "/ufld.raw"), std::string::npos);

        writeParams("sts " + std::to_string(step) + "\nlatts " + std::to_string(step + 10) +
                    "\nnfile 5\n");
        ASSERT_EQ(batch({"run", "--quiet", caseDir()}), 0) << err_;
        std::snprintf(folder, sizeof folder, "dump/%08d/info.txt", step + 10);
        EXPECT_TRUE(rv::fileExists(path("case/") + folder)) << folder;
    }
}

// A folder left without info.txt by a killed run is named and set aside at the next start,
// never loaded.
TEST_F(BatchCliTest, IncompleteDumpFolderIsSetAsideAtTheNextStart) {
    ASSERT_EQ(batch({"run", "--quiet", caseDir()}), 0) << err_;
    fs::remove(path("case/dump/00000020/info.txt"));
    writeParams("sts 20\nlatts 40\n");
    EXPECT_EQ(batch({"run", "--quiet", caseDir()}), 1);
    EXPECT_NE(err_.find("rvx-batch: " + caseDir() +
                        "/dump/00000020 is an incomplete dump (no "
                        "info.txt, left by a run that was killed while writing it); set aside "
                        "as " +
                        caseDir() + "/dump/00000020.incomplete\n"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find("cannot load the dump of step 20"), std::string::npos) << err_;
    EXPECT_TRUE(rv::isDirectory(path("case/dump/00000020.incomplete")));
    EXPECT_FALSE(rv::fileExists(path("case/dump/00000020")));
    const std::string xmf = rv::readFile(path("case/dump/fields.xmf")).value();
    EXPECT_EQ(xmf.find("00000020"), std::string::npos);
}

// A full disk: the message names the file and the cause; what was written before stays.
TEST_F(BatchCliTest, FullDiskSaysNoSpaceLeftOnDevice) {
    if (runProgram({"/usr/bin/unshare", "-rm", "/bin/true"}) != 0)
        GTEST_SKIP() << "no user and mount namespaces here for a small tmpfs: " << err_;
    fs::create_directories(path("case/dump"));
    // Room for the first dump (8 files of one page each) and little more.
    ASSERT_EQ(runProgram({"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                          "mount -t tmpfs -o size=48k tmpfs \"$1/dump\" && exec \"$2\" run "
                          "--quiet \"$1\"",
                          "sh", caseDir(), RV_BATCH}),
              1)
        << err_;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err_, m,
                                  std::regex("rvx-batch: cannot write " + caseDir() +
                                             "/dump/(\\d{8})/\\S+: No space left on "
                                             "device; the run stopped at step (\\d+)")))
        << err_;
    EXPECT_NE(m[1], "00000000");
    EXPECT_NE(err_.find("(the newest complete dump, " + caseDir() + "/dump/00000000, is kept)"),
              std::string::npos)
        << err_;
}

// check says whether a run repeats bit for bit.
TEST_F(BatchCliTest, CheckSaysWhetherRunsAreBitReproducible) {
    ASSERT_EQ(batch({"check", caseDir()}), 0) << err_;
    EXPECT_NE(out_.find("threads:     1 of"), std::string::npos) << out_;
    EXPECT_NE(out_.find("  bit-reproducible: one thread repeats runs bit for bit\n"),
              std::string::npos)
        << out_;
    writeParams("nprocs 2\n");
    ASSERT_EQ(batch({"check", caseDir()}), 0) << err_;
    if (out_.find("threads:     2 of") == std::string::npos) GTEST_SKIP() << "one core here";
    EXPECT_NE(out_.find("  not bit-reproducible: with two or more threads the pressure sweep"),
              std::string::npos)
        << out_;
}

// Permission problems say so, for the dump folder and for param.txt; a param.txt that does not
// exist keeps its own message.
TEST_F(BatchCliTest, UnwritableAndUnreadableFilesSayWhy) {
    fs::create_directories(path("case/dump"));
    const int uid = unprivilegedUser();
    fs::permissions(path("case/dump"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(batch({"run", "--quiet", caseDir()}, uid), 1);
    EXPECT_NE(err_.find("rvx-batch: cannot write " + caseDir() +
                        "/dump/run.log: Permission denied (the run goes on without its log)"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find("rvx-batch: cannot write " + caseDir() +
                        "/dump/00000000: Permission denied; the run stopped at step 0"),
              std::string::npos)
        << err_;

    // Settings files the run rewrites say so too, and the run goes on.
    fs::permissions(path("case/dump"), fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(path("case/input"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(batch({"run", "--quiet", caseDir()}, uid), 0) << err_;
    for (const char* file : {"bmp.txt", "viz.txt"})
        EXPECT_NE(err_.find("rvx-batch: cannot write " + caseDir() + "/input/" + file +
                            ": Permission denied (the run goes on)"),
                  std::string::npos)
            << file << ": " << err_;
    fs::permissions(path("case/input"), fs::perms::owner_write, fs::perm_options::add);

    fs::permissions(path("case/input/param.txt"), fs::perms::none);
    for (const char* command : {"run", "check"}) {
        EXPECT_EQ(batch({command, caseDir()}, uid), 1) << command;
        EXPECT_NE(err_.find("rvx-batch: cannot read " + caseDir() +
                            "/input/param.txt: Permission denied\n"),
                  std::string::npos)
            << command << ": " << err_;
    }
    fs::remove(path("case/input/param.txt"));
    fs::create_directory(path("case/input/param.txt"));
    EXPECT_EQ(batch({"check", caseDir()}), 1);
    EXPECT_NE(err_.find("cannot read " + caseDir() + "/input/param.txt: Is a directory"),
              std::string::npos)
        << err_;
    fs::remove(path("case/input/param.txt"));
    EXPECT_EQ(batch({"check", caseDir()}), 1);
    EXPECT_NE(err_.find("Input files do not exist. Please check the path or create a new project."),
              std::string::npos)
        << err_;
}

}  // namespace
