// The cost of the figure images in a batch run: the cavity example at 256 x 256 nodes with a
// figure every 100 steps, run by rvx-batch with figures (argument 1) and with --no-figures (0),
// whole processes from start to exit. RV_BATCH_EXE names another rvx-batch to measure (an older
// build, for a comparison in the same run); RV_BATCH_STEPS the last step (default 1000).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string batchProgram() {
    const char* exe = std::getenv("RV_BATCH_EXE");
    return exe && *exe ? exe : RV_BATCH;
}

int lastStep() {
    const char* steps = std::getenv("RV_BATCH_STEPS");
    return steps && *steps ? std::atoi(steps) : 1000;
}

// A copy of the cavity example with 256 x 256 nodes and a figure every 100 steps.
fs::path makeProject(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("rv_batch_bench_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(fs::path(RV_SOURCE_DIR) / "examples/cavity2d/input", dir / "input", fs::copy_options::recursive);
    const fs::path param = dir / "input/param.txt";
    std::stringstream text;
    text << std::ifstream(param).rdbuf();
    std::string s = text.str();
    const std::pair<const char*, int> values[] = {{"nx", 256}, {"ny", 256}, {"latts", lastStep()}, {"nfig", 100}};
    for (const auto& [key, value] : values)
        s = std::regex_replace(s, std::regex(std::string("(\\n[0-9]+:") + key + " +)[-0-9]+"),
                               "$01" + std::to_string(value));
    std::ofstream(param) << s;
    return dir;
}

bool runBatch(const fs::path& dir, bool figures) {
    const std::string exe = batchProgram(), path = dir.string();
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("run"),
                               const_cast<char*>(path.c_str()), const_cast<char*>("--quiet")};
    if (!figures) argv.push_back(const_cast<char*>("--no-figures"));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_BatchRun256(benchmark::State& state) {
    const bool figures = state.range(0) != 0;
    const fs::path dir = makeProject(figures ? "figures" : "none");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir / "dump");
        fs::remove_all(dir / "figs");
        state.ResumeTiming();
        if (!runBatch(dir, figures)) {
            state.SkipWithError("rvx-batch run failed");
            break;
        }
    }
    state.counters["figures"] = figures && fs::exists(dir / "figs")
                                    ? double(std::distance(fs::directory_iterator(dir / "figs"), fs::directory_iterator()))
                                    : 0.0;
    fs::remove_all(dir);
}
BENCHMARK(BM_BatchRun256)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
