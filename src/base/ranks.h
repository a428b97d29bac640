// The processes of one run (ranks) and the few ways they talk: rank and count, a barrier,
// reductions of doubles, the exchange of contiguous runs of doubles with neighbours, gathering
// every rank's part of an array, and a broadcast. One process is rank 0 of 1 and every operation
// is a copy or nothing; a run started under mpirun installs the MPI implementation
// (base/ranks_mpi.h) before anything asks. The core reaches the ranks only through this header.
// Every operation is collective unless it says otherwise: all ranks call it in the same order,
// from the thread that started the process (the master thread of an OpenMP team).
// Reductions combine the ranks' values in rank order, so every rank gets the same bits.
// Depends on nothing but the standard library.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace rv {

// A run of doubles sent to or received from one other rank.
struct RankMessage {
    int peer = 0;  // the other rank
    int tag = 0;   // matches a send to its receive
    double* data = nullptr;
    std::size_t count = 0;
};

class RankComm {
public:
    virtual ~RankComm() = default;

    virtual int rank() const { return 0; }
    virtual int size() const { return 1; }
    bool single() const { return size() == 1; }
    // The most ranks of the run that share one machine (its memory and caches): the same on
    // every rank.
    virtual int ranksPerMachine() const { return 1; }
    bool leader() const { return rank() == 0; }

    virtual void barrier() {}
    // Largest, sum (in rank order) and smallest of every rank's value.
    virtual double allreduceMax(double v) { return v; }
    virtual double allreduceSum(double v) { return v; }
    virtual double allreduceMin(double v) { return v; }
    // Every rank's values[n] replaced by the combination over ranks, for each n.
    virtual void allreduceMax(std::span<double> values) { (void)values; }
    virtual void allreduceSum(std::span<double> values) { (void)values; }
    // The values of rank `root` on every rank.
    virtual int broadcast(int value, int root) {
        (void)root;
        return value;
    }
    virtual void broadcast(std::span<double> values, int root) {
        (void)values;
        (void)root;
    }
    virtual std::string broadcast(const std::string& text, int root) {
        (void)root;
        return text;
    }

    // Posts every receive and every send, then waits for all of them. Not collective: only
    // the peers named must call it with the matching messages. The buffers of the sends are
    // read and those of the receives written only inside this call.
    virtual void exchange(std::span<const RankMessage> sends,
                          std::span<const RankMessage> receives) {
        (void)sends;
        (void)receives;
    }

    // data holds every rank's part at its offset: part r is [offsets[r], offsets[r] + counts[r]).
    // Afterwards every rank holds every part. counts and offsets have size() entries.
    virtual void allgather(double* data, std::span<const std::size_t> counts,
                           std::span<const std::size_t> offsets) {
        (void)data;
        (void)counts;
        (void)offsets;
    }

    // The same with every part brought to rank `root` only; the others' data is unchanged.
    virtual void gather(double* data, std::span<const std::size_t> counts,
                        std::span<const std::size_t> offsets, int root) {
        (void)data;
        (void)counts;
        (void)offsets;
        (void)root;
    }

    // Writes the file at `path`, each rank its `count` doubles at element `offset`, in
    // collective writes; the file is created or cut to the parts written. Returns 0 on every
    // rank when every part was written, else the same non-zero errno value on every rank.
    virtual int writeParts(const std::string& path, const double* data, std::size_t offset,
                           std::size_t count);

    // Ends every rank at once with the exit code (a rank that cannot go on while the others
    // wait in a collective call).
    [[noreturn]] virtual void abortAll(int code);
};

// The ranks of this process: one rank unless installRanks put an MPI implementation in place.
RankComm& processRanks();
// Installs the ranks of the run (not owned; must outlive every use). Null restores one rank.
void installRanks(RankComm* ranks);

}  // namespace rv
