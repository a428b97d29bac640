// The build a program was made from, for --version and the run log: the git commit of the
// source tree (with "-modified" when it had uncommitted changes), or "unknown". The source is
// generated at every build by cmake/build_info.cmake.
#pragma once

namespace rv {

const char* buildCommit();

}  // namespace rv
