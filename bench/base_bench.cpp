// Memory-bandwidth probe: streaming copy and triad over arrays far larger than the caches.
// Kernel benchmarks report their bytes per node against these figures.
#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr std::size_t kElements = std::size_t(1) << 25;  // 256 MiB per array of doubles

void BM_StreamCopy(benchmark::State& state) {
    std::vector<double> a(kElements, 1.0), b(kElements, 0.0);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kElements; ++i) b[i] = a[i];
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kElements * 2 * sizeof(double));
}
BENCHMARK(BM_StreamCopy)->Unit(benchmark::kMillisecond);

void BM_StreamTriad(benchmark::State& state) {
    std::vector<double> a(kElements, 1.0), b(kElements, 2.0), c(kElements, 0.0);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kElements; ++i) c[i] = a[i] + 3.0 * b[i];
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kElements * 3 * sizeof(double));
}
BENCHMARK(BM_StreamTriad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
