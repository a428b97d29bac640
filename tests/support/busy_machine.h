// A busy machine made on purpose, for the tests and benchmarks of the solver's thread team:
// OnOneCore pins the calling thread (and the threads it starts from then on) to one of its cores
// for the life of the object; CompetingLoad keeps some threads busy with arithmetic.
#pragma once

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rv::testing {

class OnOneCore {
public:
    OnOneCore() {
        sched_getaffinity(0, sizeof(saved_), &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &saved_)) {
                CPU_SET(c, &one);
                break;
            }
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~OnOneCore() { sched_setaffinity(0, sizeof(saved_), &saved_); }
    OnOneCore(const OnOneCore&) = delete;
    OnOneCore& operator=(const OnOneCore&) = delete;

private:
    cpu_set_t saved_;
};

class CompetingLoad {
public:
    explicit CompetingLoad(int threads) {
        for (int t = 0; t < threads; ++t)
            workers_.emplace_back([this] {
                volatile double x = 1.0;
                while (!stop_.load(std::memory_order_relaxed))
                    for (int n = 0; n < 10000; ++n) x = x * 1.0000001 + 1e-9;
            });
    }
    ~CompetingLoad() {
        stop_ = true;
        for (std::thread& w : workers_) w.join();
    }
    CompetingLoad(const CompetingLoad&) = delete;
    CompetingLoad& operator=(const CompetingLoad&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};

}  // namespace rv::testing
