// The one-process ranks and the process-wide choice of implementation.
#include "base/ranks.h"

#include <cstdlib>

namespace rv {

void RankComm::abortAll(int code) {
    std::exit(code);
}

namespace {
RankComm gSingleRank;
RankComm* gRanks = &gSingleRank;
}  // namespace

RankComm& processRanks() {
    return *gRanks;
}

void installRanks(RankComm* ranks) {
    gRanks = ranks ? ranks : &gSingleRank;
}

}  // namespace rv
