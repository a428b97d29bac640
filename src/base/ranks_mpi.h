// The ranks of a run started under mpirun (Open MPI): MPI_Init_thread with funneled threads
// (only the thread that started the process calls MPI; OpenMP teams work in between), the
// operations of RankComm over MPI_COMM_WORLD, MPI_Finalize when the object goes. Built only when
// the project is configured with MPI (RV_HAVE_MPI); programs include this header, the core
// never does.
#pragma once

#include <memory>

#include "base/ranks.h"

namespace rv {

// Starts MPI for this process and returns its ranks. A program started without mpirun is one
// rank, as MPI's singleton start gives. Null (with the reason on stderr) when MPI cannot start.
std::unique_ptr<RankComm> startMpiRanks(int* argc, char*** argv);

}  // namespace rv
