// Ranks × threads against threads alone: `rvx-batch bench` of a closed box of N³ nodes (the
// duct example's walls, N from RV_MPI_BENCH_N, default 256), a fixed 100 SOR sweeps per step
// so every layout does the same work, on R MPI ranks of T threads each (mpiexec --oversubscribe
// --bind-to none, and ranks that yield their core while they wait, which a shared machine
// needs), R = 0 meaning one process without mpirun. Reports the step time the program
// measures (counter ms_per_step), the peak memory of the largest rank and, on ranks, the halo
// bytes per step and per sweep it prints. Whole processes: run one benchmark at a time (--benchmark_filter) on a quiet machine,
// and compare the layouts of one run. RV_MPI_BENCH_STEPS sets the steps timed (default 5).
#include <benchmark/benchmark.h>
#include <fcntl.h>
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

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// The duct example as an N³ box with T threads and exactly 100 sweeps per step.
fs::path makeProject(int threads) {
    const int n = envInt("RV_MPI_BENCH_N", 256);
    const fs::path dir = fs::temp_directory_path() / ("rv_mpi_bench_" + std::to_string(::getpid()) +
                                                      "_" + std::to_string(threads));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(fs::path(RV_SOURCE_DIR) / "examples/duct3d/input", dir / "input",
             fs::copy_options::recursive);
    const fs::path param = dir / "input/param.txt";
    std::stringstream text;
    text << std::ifstream(param).rdbuf();
    std::string s = text.str();
    const std::pair<const char*, std::string> values[] = {{"nx", std::to_string(n)},
                                                          {"ny", std::to_string(n)},
                                                          {"nz", std::to_string(n)},
                                                          {"lx", "1.0"},
                                                          {"nfig", "0"},
                                                          {"nfile", "0"}};
    for (const auto& [key, value] : values)
        s = std::regex_replace(s, std::regex(std::string("(\\n[0-9]+:") + key + " +)[-0-9.E+]+"),
                               "$01" + value);
    s = std::regex_replace(s, std::regex("#End"),
                           "nprocs " + std::to_string(threads) + "\npeps 1e-30\nloopmax 100\n#End");
    std::ofstream(param) << s;
    return dir;
}

// Runs the program with its output into `out`; true when it exits with 0.
bool run(const std::vector<std::string>& args, const fs::path& out, int threads) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = {"OMP_NUM_THREADS=" + std::to_string(threads),
                                    "OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1"};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("OMP_NUM_THREADS=", 0) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double number(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + label.size());
}

// Arguments: ranks (0: one process without mpirun), threads per rank.
void BM_RanksTimesThreads(benchmark::State& state) {
    const int ranks = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
    const fs::path dir = makeProject(threads);
    const fs::path out = dir / "bench.txt";
    std::vector<std::string> args;
    if (ranks > 0)
        args = {RV_MPIEXEC,
                "--oversubscribe",
                "--bind-to",
                "none",
                "--mca",
                "mpi_yield_when_idle",
                "1",
                "-np",
                std::to_string(ranks)};
    args.insert(args.end(), {RV_BATCH, "bench", dir.string(), "--quiet", "--steps",
                             std::to_string(envInt("RV_MPI_BENCH_STEPS", 5))});
    double ms = 0;
    std::string text;
    for (auto _ : state) {
        if (!run(args, out, threads)) {
            state.SkipWithError("rvx-batch bench failed");
            break;
        }
        std::stringstream read;
        read << std::ifstream(out).rdbuf();
        text = read.str();
        ms = number(text, "\nms per step:");
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["ms_per_step"] = ms;
    state.counters["ranks_x_threads"] = std::max(ranks, 1) * threads;
    state.counters["halo_bytes_per_step"] = number(text, "halo bytes per step:");
    state.counters["halo_bytes_per_sweep"] = number(text, "halo bytes per sweep:");
    state.counters["gather_bytes_per_step"] = number(text, "gather bytes per step:");
    // Peak resident memory of the largest rank (of the process without ranks), MiB.
    state.counters["peak_mib_per_rank"] =
        ranks > 1 ? number(text, "peak memory per rank:") : number(text, "peak memory:");
    // Of several ranks, the largest peak of the ranks other than 0 (which keeps the whole cell
    // classes for the outputs).
    if (ranks > 1) state.counters["peak_mib_other_ranks"] = number(text, "peak memory of the other ranks:");
    // Resident memory after the steps (the peak comes from the boundary construction): of the
    // largest rank, and of the largest rank other than 0.
    state.counters["steady_mib_per_rank"] = number(text, "memory after the steps:");
    if (ranks > 1) {
        const std::size_t line = text.find("memory after the steps:");
        if (line != std::string::npos)
            state.counters["steady_mib_other_ranks"] =
                number(text.substr(line), "MiB on rank 0, ");
    }
    state.counters["sweeps_per_step"] = number(text, "SOR sweeps per step:");
    state.counters["sweep_exchanges_per_step"] = number(text, "sweep exchanges per step:");
    state.counters["team_least"] = number(text, "team size of the ranks:");
    state.counters["exchange_ms_phases"] = number(text, "time in exchanges:");
    state.counters["exchange_ms_sweeps"] = number(text, "ms a step between phases, ");
    fs::remove_all(dir);
}
BENCHMARK(BM_RanksTimesThreads)
    ->ArgNames({"ranks", "threads"})
    // ranks x threads = 8
    ->Args({0, 8})
    ->Args({1, 8})
    ->Args({2, 4})
    ->Args({4, 2})
    ->Args({8, 1})
    // ranks x threads = 15
    ->Args({0, 15})
    ->Args({3, 5})
    ->Args({5, 3})
    ->Args({15, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
