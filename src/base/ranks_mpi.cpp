// RankComm over MPI. Reductions gather every rank's values and combine them in rank order on
// every rank, so the result is the same bits everywhere and, on one rank, the value itself.
#include "base/ranks_mpi.h"

#include <mpi.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

namespace rv {

namespace {

class MpiRanks final : public RankComm {
public:
    MpiRanks() {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
        MPI_Comm_size(MPI_COMM_WORLD, &size_);
        MPI_Comm local;
        MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &local);
        int here = 1;
        MPI_Comm_size(local, &here);
        MPI_Comm_free(&local);
        MPI_Allreduce(&here, &perMachine_, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    }
    ~MpiRanks() override { MPI_Finalize(); }

    int rank() const override { return rank_; }
    int size() const override { return size_; }
    int ranksPerMachine() const override { return perMachine_; }
    void barrier() override { MPI_Barrier(MPI_COMM_WORLD); }

    double allreduceMax(double v) override {
        std::span<double> one(&v, 1);
        allreduceMax(one);
        return v;
    }
    double allreduceSum(double v) override {
        std::span<double> one(&v, 1);
        allreduceSum(one);
        return v;
    }
    double allreduceMin(double v) override {
        combine(std::span<double>(&v, 1), [](double a, double b) { return b < a ? b : a; });
        return v;
    }
    void allreduceMax(std::span<double> values) override {
        combine(values, [](double a, double b) { return b > a ? b : a; });
    }
    void allreduceSum(std::span<double> values) override {
        combine(values, [](double a, double b) { return a + b; });
    }

    int broadcast(int value, int root) override {
        MPI_Bcast(&value, 1, MPI_INT, root, MPI_COMM_WORLD);
        return value;
    }
    void broadcast(std::span<double> values, int root) override {
        MPI_Bcast(values.data(), static_cast<int>(values.size()), MPI_DOUBLE, root, MPI_COMM_WORLD);
    }
    std::string broadcast(const std::string& text, int root) override {
        int length = broadcast(static_cast<int>(text.size()), root);
        std::string out =
            rank_ == root ? text : std::string(static_cast<std::size_t>(length), '\0');
        if (length > 0) MPI_Bcast(out.data(), length, MPI_CHAR, root, MPI_COMM_WORLD);
        return out;
    }

    void exchange(std::span<const RankMessage> sends,
                  std::span<const RankMessage> receives) override {
        std::vector<MPI_Request> requests;
        requests.reserve(4 * (sends.size() + receives.size()));
        for (const RankMessage& m : receives) post(m, false, requests);
        for (const RankMessage& m : sends) post(m, true, requests);
        MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
    }

    void allgather(double* data, std::span<const std::size_t> counts,
                   std::span<const std::size_t> offsets) override {
        std::size_t most = 0, reach = 0;
        for (int r = 0; r < size_; ++r) {
            most = counts[r] > most ? counts[r] : most;
            reach = offsets[r] + counts[r] > reach ? offsets[r] + counts[r] : reach;
        }
        if (reach <= std::size_t(INT_MAX)) {
            // One collective, every rank's part already in place.
            std::vector<int> n(size_), at(size_);
            for (int r = 0; r < size_; ++r) {
                n[r] = static_cast<int>(counts[r]);
                at[r] = static_cast<int>(offsets[r]);
            }
            MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, data, n.data(), at.data(),
                           MPI_DOUBLE, MPI_COMM_WORLD);
            return;
        }
        // A part or an offset beyond what an int counts: each rank's part from its owner in
        // chunks of at most kChunk doubles, every rank going through the same rounds.
        const std::size_t rounds = (most + kChunk - 1) / kChunk;
        std::vector<int> n(size_);
        for (std::size_t round = 0; round < rounds; ++round) {
            // Every chunk goes to its place in data: displacements count from the first
            // part's chunk, so they are relative to a base pointer.
            const std::size_t begin = round * kChunk;
            for (int r = 0; r < size_; ++r) {
                const std::size_t c = counts[r] > begin ? counts[r] - begin : 0;
                n[r] = static_cast<int>(c < kChunk ? c : kChunk);
            }
            // Gathered one rank at a time so that offsets beyond INT_MAX never appear.
            for (int r = 0; r < size_; ++r) {
                if (n[r] == 0) continue;
                MPI_Bcast(data + offsets[r] + begin, n[r], MPI_DOUBLE, r, MPI_COMM_WORLD);
            }
        }
    }

    void gather(double* data, std::span<const std::size_t> counts,
                std::span<const std::size_t> offsets, int root) override {
        std::size_t reach = 0;
        for (int r = 0; r < size_; ++r)
            reach = offsets[r] + counts[r] > reach ? offsets[r] + counts[r] : reach;
        if (reach <= std::size_t(INT_MAX)) {
            std::vector<int> n(size_), at(size_);
            for (int r = 0; r < size_; ++r) {
                n[r] = static_cast<int>(counts[r]);
                at[r] = static_cast<int>(offsets[r]);
            }
            if (rank_ == root)
                MPI_Gatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, data, n.data(), at.data(),
                            MPI_DOUBLE, root, MPI_COMM_WORLD);
            else
                MPI_Gatherv(data + offsets[rank_], n[rank_], MPI_DOUBLE, nullptr, nullptr,
                            nullptr, MPI_DOUBLE, root, MPI_COMM_WORLD);
            return;
        }
        // Offsets beyond what an int counts: every part sent to the root on its own, in pieces.
        if (rank_ != root) {
            RankMessage part{root, kGatherTag, data + offsets[rank_], counts[rank_]};
            exchange(std::span<const RankMessage>(&part, 1), {});
            return;
        }
        std::vector<RankMessage> parts;
        for (int r = 0; r < size_; ++r)
            if (r != root) parts.push_back({r, kGatherTag, data + offsets[r], counts[r]});
        exchange({}, parts);
    }

    int writeParts(const std::string& path, const double* data, std::size_t offset,
                   std::size_t count) override {
        MPI_File file;
        const int opened = MPI_File_open(MPI_COMM_WORLD, path.c_str(),
                                         MPI_MODE_CREATE | MPI_MODE_WRONLY, MPI_INFO_NULL, &file);
        // A rank that could not open the file leaves it to the others, who then fail too.
        int error = errorOfAll(fileError(opened));
        if (error != 0) return error;
        // Cut to the parts written: a longer file of an earlier write keeps no tail.
        std::size_t reach = offset + count;
        MPI_Allreduce(MPI_IN_PLACE, &reach, 1, MPI_UINT64_T, MPI_MAX, MPI_COMM_WORLD);
        error = fileError(MPI_File_set_size(file, MPI_Offset(reach * sizeof(double))));
        // In chunks an int counts, every rank going through the same rounds.
        std::size_t rounds = (count + kChunk - 1) / kChunk;
        MPI_Allreduce(MPI_IN_PLACE, &rounds, 1, MPI_UINT64_T, MPI_MAX, MPI_COMM_WORLD);
        for (std::size_t round = 0; round < rounds; ++round) {
            const std::size_t begin = round * kChunk;
            const std::size_t left = count > begin ? count - begin : 0;
            const int n = static_cast<int>(left < kChunk ? left : kChunk);
            MPI_Status status;
            const int wrote =
                MPI_File_write_at_all(file, MPI_Offset((offset + begin) * sizeof(double)),
                                      data + begin, n, MPI_DOUBLE, &status);
            if (error == 0) error = fileError(wrote);
        }
        const int closed = MPI_File_close(&file);
        if (error == 0) error = fileError(closed);
        return errorOfAll(error);
    }

    [[noreturn]] void abortAll(int code) override {
        std::fflush(stdout);
        std::fflush(stderr);
        MPI_Abort(MPI_COMM_WORLD, code);
        std::_Exit(code);
    }

private:
    int perMachine_ = 1;
    static constexpr std::size_t kChunk = std::size_t(1) << 28;
    // Tag of the parts a gather sends on their own (apart from the halo exchanges' tags).
    static constexpr int kGatherTag = 30000;

    // Posts one message in pieces an int can count.
    void post(const RankMessage& m, bool send, std::vector<MPI_Request>& requests) {
        for (std::size_t begin = 0; begin < m.count; begin += kChunk) {
            const std::size_t rest = m.count - begin;
            const int n = static_cast<int>(rest < kChunk ? rest : kChunk);
            MPI_Request r;
            if (send)
                MPI_Isend(m.data + begin, n, MPI_DOUBLE, m.peer, m.tag, MPI_COMM_WORLD, &r);
            else
                MPI_Irecv(m.data + begin, n, MPI_DOUBLE, m.peer, m.tag, MPI_COMM_WORLD, &r);
            requests.push_back(r);
        }
    }

    // The errno value closest to an MPI result of a file operation (0 for success).
    static int fileError(int result) {
        if (result == MPI_SUCCESS) return 0;
        int kind = MPI_ERR_OTHER;
        MPI_Error_class(result, &kind);
        if (kind == MPI_ERR_ACCESS) return EACCES;
        if (kind == MPI_ERR_NO_SPACE) return ENOSPC;
        if (kind == MPI_ERR_NO_SUCH_FILE || kind == MPI_ERR_BAD_FILE) return ENOENT;
        if (kind == MPI_ERR_READ_ONLY) return EROFS;
        if (kind == MPI_ERR_QUOTA) return EDQUOT;
        return EIO;
    }

    // The largest error value of the ranks (0 when none failed), on every rank.
    int errorOfAll(int error) {
        MPI_Allreduce(MPI_IN_PLACE, &error, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
        return error;
    }

    // values[n] := f(… f(f(rank 0's, rank 1's), rank 2's) …) on every rank.
    template <class F>
    void combine(std::span<double> values, F f) {
        if (size_ == 1 || values.empty()) return;
        const int n = static_cast<int>(values.size());
        std::vector<double> all(static_cast<std::size_t>(n) * size_);
        MPI_Allgather(values.data(), n, MPI_DOUBLE, all.data(), n, MPI_DOUBLE, MPI_COMM_WORLD);
        for (int e = 0; e < n; ++e) {
            double v = all[e];
            for (int r = 1; r < size_; ++r) v = f(v, all[static_cast<std::size_t>(r) * n + e]);
            values[e] = v;
        }
    }

    int rank_ = 0, size_ = 1;
};

}  // namespace

std::unique_ptr<RankComm> startMpiRanks(int* argc, char*** argv) {
    int provided = 0;
    if (MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
        std::fprintf(stderr, "cannot start MPI\n");
        return nullptr;
    }
    if (provided < MPI_THREAD_FUNNELED) {
        std::fprintf(stderr, "MPI offers no thread support (funneled threads are needed)\n");
        MPI_Finalize();
        return nullptr;
    }
    return std::make_unique<MpiRanks>();
}

}  // namespace rv
