// Spin-then-sleep waits over Linux futexes. The waker stores the new value, then looks whether
// anyone sleeps; a sleeper announces itself, then looks at the value once more before it sleeps
// (and the futex call itself compares the value), so no wake-up is lost: one of the two always
// sees the other (both sides use sequentially consistent operations).
#include "solver/team_sync.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace rv {

namespace {

long futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, nullptr,
                   nullptr, 0);
}

bool overlap(IndexRange a, IndexRange b) {
    return a.begin < b.end && b.begin < a.end;
}

// Blocks a and b share a face: they touch along one direction and overlap in the other two.
bool shareFace(const ThreadBlock& a, const ThreadBlock& b) {
    const bool touchX = a.x.end == b.x.begin || b.x.end == a.x.begin;
    const bool touchY = a.y.end == b.y.begin || b.y.end == a.y.begin;
    const bool touchZ = a.z.end == b.z.begin || b.z.end == a.z.begin;
    const bool ox = overlap(a.x, b.x), oy = overlap(a.y, b.y), oz = overlap(a.z, b.z);
    return (touchX && oy && oz) || (touchY && ox && oz) || (touchZ && ox && oy);
}

}  // namespace

std::int64_t monotonicNanoseconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void yieldCore() {
    sched_yield();
}

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

void WaitWord::publish(std::uint32_t v) {
    value.store(v, std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) != 0) futex(&value, FUTEX_WAKE_PRIVATE, INT_MAX);
}

void WaitWord::sleepWhile(std::uint32_t seen) {
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (value.load(std::memory_order_seq_cst) == seen) futex(&value, FUTEX_WAIT_PRIVATE, seen);
    sleepers.fetch_sub(1, std::memory_order_relaxed);
}

void TeamBarrier::arriveAndWait(int teamSize) {
    if (teamSize <= 1) return;
    const std::uint32_t generation = generation_.value.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == std::uint32_t(teamSize)) {
        // Last to arrive: nobody can arrive again before the generation moves on.
        arrived_.store(0, std::memory_order_relaxed);
        generation_.publish(generation + 1);
        return;
    }
    generation_.waitUntil([generation](std::uint32_t g) { return g != generation; });
}

BlockProgress::BlockProgress(const std::vector<ThreadBlock>& blocks)
    : words_(new WaitWord[blocks.size()]), neighbours_(blocks.size()) {
    for (std::size_t a = 0; a < blocks.size(); ++a) {
        if (blocks[a].empty()) continue;
        for (std::size_t b = 0; b < blocks.size(); ++b)
            if (b != a && !blocks[b].empty() && shareFace(blocks[a], blocks[b]))
                neighbours_[a].push_back(static_cast<int>(b));
    }
}

void BlockProgress::finishSweep(int b) {
    finishSweeps(b, 1);
}

void BlockProgress::finishSweeps(int b, std::uint32_t count) {
    WaitWord& w = words_[b];
    w.publish(w.value.load(std::memory_order_relaxed) + count);
}

void BlockProgress::waitForNeighbours(int b, std::uint32_t count) {
    for (int n : neighbours_[b])
        words_[n].waitUntil([count](std::uint32_t done) {
            // Counts wrap around; the team is never 2³¹ sweeps apart.
            return static_cast<std::int32_t>(done - count) >= 0;
        });
}

}  // namespace rv
