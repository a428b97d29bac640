// Synchronisation of the step's thread team that holds up when the team shares its cores: every
// wait spins for a short while (a neighbour is usually microseconds away on a quiet machine),
// then yields its core for a while, then sleeps on a futex, so that a member that the system
// has descheduled gets a core back instead of watching the others burn their time slices.
//
// TeamBarrier: all members meet. BlockProgress: a counter of finished SOR sweeps per block, so a
// block waits only for the neighbours whose borders it reads, not for the whole team.
// Depends on nothing but the standard library and Linux futexes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/thread_block.h"

namespace rv {

// A 32-bit word that waiters can sleep on. `sleepers` counts members inside the futex wait, so
// that publishing costs no system call while nobody sleeps.
struct alignas(64) WaitWord {
    std::atomic<std::uint32_t> value{0};
    std::atomic<std::uint32_t> sleepers{0};

    // Stores v and wakes every sleeper.
    void publish(std::uint32_t v);
    // Returns once done(value) holds; done is called with the current value.
    template <class Done>
    void waitUntil(Done done);

private:
    void sleepWhile(std::uint32_t seen);
};

// A waiter spins for kSpinNanoseconds (a neighbour on a quiet machine is microseconds away),
// then keeps yielding its core until kYieldNanoseconds have passed, and then sleeps. Yielding
// keeps the waiter on its core when nobody else wants it, and hands the core over at once to a
// thread that does (on a busy core, that may be the very member it waits for); sleeping early
// would let the system move the waiter onto a busy core when it wakes.
inline constexpr std::int64_t kSpinNanoseconds = 200'000;
inline constexpr std::int64_t kYieldNanoseconds = 2'000'000;

std::int64_t monotonicNanoseconds();
void cpuRelax();
void yieldCore();

template <class Done>
void WaitWord::waitUntil(Done done) {
    std::uint32_t seen = value.load(std::memory_order_acquire);
    if (done(seen)) return;
    const std::int64_t start = monotonicNanoseconds();
    for (int n = 1;; ++n) {
        cpuRelax();
        seen = value.load(std::memory_order_acquire);
        if (done(seen)) return;
        if ((n & 63) == 0 && monotonicNanoseconds() - start > kSpinNanoseconds) break;
    }
    for (;;) {
        yieldCore();
        seen = value.load(std::memory_order_acquire);
        if (done(seen)) return;
        if (monotonicNanoseconds() - start > kYieldNanoseconds) break;
    }
    for (;;) {
        sleepWhile(seen);
        seen = value.load(std::memory_order_acquire);
        if (done(seen)) return;
    }
}

// A reusable barrier. Every member passes the same team size (the size of the parallel region
// it runs in), so one barrier serves teams of any size, one team at a time.
class TeamBarrier {
public:
    // Returns when all `teamSize` members have arrived.
    void arriveAndWait(int teamSize);

private:
    alignas(64) std::atomic<std::uint32_t> arrived_{0};
    WaitWord generation_;
};

// Finished SOR sweeps per block and the blocks each block reads borders from. Counters only
// grow (modulo 2³²) over the solver's life; a solve starts from the common count of the last.
class BlockProgress {
public:
    explicit BlockProgress(const std::vector<ThreadBlock>& blocks);

    // The blocks sharing a face with block b.
    const std::vector<int>& neighbours(int b) const { return neighbours_[b]; }
    // Sweeps block b has finished in all.
    std::uint32_t finished(int b) const {
        return words_[b].value.load(std::memory_order_acquire);
    }
    // Block b has finished one more sweep.
    void finishSweep(int b);
    // Block b has finished `count` more sweeps (a fused pass).
    void finishSweeps(int b, std::uint32_t count);
    // Returns when every neighbour of block b has finished at least `count` sweeps.
    void waitForNeighbours(int b, std::uint32_t count);

private:
    std::unique_ptr<WaitWord[]> words_;
    std::vector<std::vector<int>> neighbours_;
};

}  // namespace rv
