// The dump folder's text header (info.txt), the extent key that decides whether a stored dump
// covers the case's domain, and interpolation of a stored field onto another grid.
// Depends only on CaseParameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "case/case_parameters.h"

namespace rv {

// What info.txt says about a stored state.
struct DumpInfo {
    int cmode = 0;
    double deltat = 0;
    double time = 0;
    int nx = 0, ny = 0, nz = 0;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
};

// Folder of the dump of step ts: "./dump/%08d".
std::string dumpFolder(int ts);

// The header of a dump of the case's current state: its mode, grid, first and last node
// coordinates, the given time step and simulated time.
DumpInfo dumpInfoFor(const CaseParameters& cs, double deltat, double time);

// The seven lines of info.txt.
std::string formatDumpInfo(const DumpInfo& info);
// Reads the seven lines as label/value tokens; nullopt when a line or value is missing or not a
// number. Numbers that are not finite are read as they stand, for dumpInfoProblem to name.
std::optional<DumpInfo> parseDumpInfo(std::string_view text);

// Largest time step a stored state may give (s).
inline constexpr double kMaxStoredTimeStep = 1e6;

// What makes a stored header unusable for a restart or the analysis mode: a time step that is
// not finite or not in (0, kMaxStoredTimeStep], a time that is not finite or negative, a mesh
// of fewer than one node in a direction, node coordinates that are not finite. "" when none.
std::string dumpInfoProblem(const DumpInfo& info);

// XDMF descriptions of dumps, so that visualisation tools open the raw files directly: a
// uniform grid of nx × ny × nz nodes from (x0, y0, z0) with the spacings of info.txt, one
// node-centred scalar per (name, raw file) pair (little-endian float64), and, when u, v and w
// are all present, the velocity as one vector attribute joining them.
struct XdmfField {
    std::string name;
    std::string file;
};
// fields.xmf of one dump folder (file names relative to the folder).
std::string formatDumpXdmf(const DumpInfo& info, const CaseParameters& cs,
                           const std::vector<XdmfField>& fields);
// dump/fields.xmf: one temporal collection of every dump, in the order given (file names
// relative to ./dump, "00000100/ufld.raw").
struct XdmfDump {
    int step = 0;
    DumpInfo info;
    std::vector<XdmfField> fields;
};
std::string formatRunXdmf(const std::vector<XdmfDump>& dumps);

// Key of a coordinate, so that extents within about 1e-4 m compare equal:
// trunc(v / max(|v|, 1) * 0.5 + v * 10000).
std::int64_t extentKey(double v);
// True when the stored first and last node coordinates match the case's in every direction.
bool extentsMatch(const DumpInfo& info, const CaseParameters& cs);

// Interpolates `stored` (info.nx × info.ny × info.nz doubles, x fastest) onto the case's nodes:
// trilinear between stored nodes, bilinear in the first stored plane for a 2D case, 0 for nodes
// outside the stored grid. `out` receives nx × ny × nz values.
void interpolateStoredField(const std::vector<double>& stored, const DumpInfo& info,
                            const CaseParameters& cs, double* out);

}  // namespace rv
