// Time-series logs of a run under ./dump: up to ten probe logs ("probe_%03d_ascii.dat"), the
// pressure force and moment on recorded bodies ("force.txt"), the pressure, viscous and total
// force of the same bodies on the same steps ("forceDetail.txt") and their heat loss
// ("heatLoss.txt"); the body force and heat-loss integrals over outlines (2D) or surfaces (3D);
// and the restoring of probes and record bits from the logs of an earlier run.
// Depends on CaseParameters, VizSettings, BoundaryData, the field views and sampleTrilinear.
#pragma once

#include <array>
#include <bitset>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "case/case_parameters.h"
#include "case/viz_settings.h"
#include "output/field_views.h"
#include "solver/field3d.h"

namespace rv {

struct BoundaryData;

inline constexpr int kMaxProbes = 10;
// Bodies are the colour classes 1 … 9; entry 0 ("Free") is never recorded.
inline constexpr int kFirstBody = 1;
inline constexpr int kLastBody = 9;

inline constexpr const char* kForceLogPath = "./dump/force.txt";
inline constexpr const char* kForceDetailLogPath = "./dump/forceDetail.txt";
inline constexpr const char* kHeatLossLogPath = "./dump/heatLoss.txt";

// Name of colour class c (0 … 9) in the log headers; "" outside.
const char* bodyName(int c);
// "./dump/probe_%03d_ascii.dat".
std::string probeLogPath(int probe);

using LogVec3 = std::array<float, 3>;
inline constexpr LogVec3 kUnsetProbe = {-1.0f, -1.0f, -1.0f};

// The force on one body split into its pressure part (the force of force.txt, before its
// narrowing to float), its viscous part from the wall shear, and their sum (N).
struct ForceDetail {
    std::array<double, 3> pressure{}, viscous{}, total{};
};
// A force as the logs and readouts store it.
LogVec3 logVec(const std::array<double, 3>& v);

// Per-run state of the logs. The counts numProbes, numRecForce and numRecHeatLoss and the
// intervals and switches live in VizSettings, which viz.txt stores.
struct LogState {
    std::array<LogVec3, kMaxProbes> probePosition;
    std::array<bool, kMaxProbes> probeHeaderWritten{};
    // Last computed force (N), moment (N m) and heat loss per class 0 … 9.
    std::array<LogVec3, 10> force{};
    std::array<LogVec3, 10> moment{};
    std::array<double, 10> heat{};
    // Last computed force split of each body (forceDetail.txt), per class 0 … 9.
    std::array<ForceDetail, 10> forceDetail{};
    // Bodies whose values are logged (bits 1 … 9).
    std::bitset<10> forceBits, heatBits;
    bool forceHeaderWritten = false;
    bool forceDetailHeaderWritten = false;
    bool heatHeaderWritten = false;
    // Heat-flux field of the current frame (thermo-fluid runs recording heat loss only).
    std::unique_ptr<Field3D> heatFlux;
    // Log files that could not be written since the caller last took them (writeOutputs hands
    // them on in its report).
    std::vector<WriteFailure> failures;

    LogState() { probePosition.fill(kUnsetProbe); }
};

// At run start: clears the header flags and probes, restores probe positions from the probe
// logs and the force and heat record bits from the last lines of force.txt and heatLoss.txt,
// cutting the counts in viz where a log is missing or a position lies outside the domain.
void prepareLogs(const CaseParameters& cs, VizSettings& viz, LogState& logs);

// Each writes one line for step ts when its interval is due (see the .cpp) and reports
// whether it did; a file that cannot be opened is skipped, the writer still reports true.
bool writeProbeLog(const CaseParameters& cs, const VizSettings& viz, LogState& logs,
                   const FieldViews& fields, int ts, double time);
// writeForceLog writes force.txt and, on the same steps and under the same rules, forceDetail.txt.
bool writeForceLog(const CaseParameters& cs, const VizSettings& viz, LogState& logs, int ts,
                   double time);
bool writeHeatLossLog(const CaseParameters& cs, const VizSettings& viz, LogState& logs, int ts,
                      double time);

// Pressure force and moment on one body (class 1 … 9), from the gauge pressure p.
struct ForceMoment {
    LogVec3 force{};
    LogVec3 moment{};
};
ForceMoment bodyForce(const CaseParameters& cs, const Field3D& p, const BoundaryData& bd,
                      int body);

// Viscous force on one body from the wall shear of the velocity views (and, in the thermo-fluid
// mode, the density view for the eddy viscosity), integrated over its outline or surface.
std::array<double, 3> bodyViscousForce(const CaseParameters& cs, const FieldViews& fields,
                                       const BoundaryData& bd, int body);
// Pressure force (as bodyForce), viscous force and their sum on one body; the pressure part is 0
// without a pressure view, the viscous part without the velocity views.
ForceDetail bodyForceDetail(const CaseParameters& cs, const FieldViews& fields,
                            const BoundaryData& bd, int body);

// Specific heat of air cp(T) in J/(kg K).
double specificHeat(double T);
// q = (mu / Pr) · cp(T) · |grad T| at every node; q must have T's extents.
void computeHeatFlux(const CaseParameters& cs, const Field3D& T, Field3D& q);
// Heat loss through one body: q integrated over its outline (2D, per unit depth) or surface.
double bodyHeatLoss(const CaseParameters& cs, const Field3D& q, const BoundaryData& bd,
                    int body);

// A wall chosen for the logs (the wall click of the view, or `rvx-batch run --record`): its
// force bit is toggled and its heat bit made equal to it.
void toggleRecordedBody(LogState& logs, int body);
// numRecForce and numRecHeatLoss recounted from the bits of bodies 1 … 9.
void recountRecordedBodies(VizSettings& viz, const LogState& logs);

// The frame's evaluation for the logs: force and moment, and the force split, of every body whose
// force bit is set (when "showForce" is on), heat loss of every body whose heat bit is set (thermo-fluid mode
// with "showHeatLoss" on; otherwise "showHeatLoss" is switched off); other bodies get 0.
void updateRecordedBodies(const CaseParameters& cs, VizSettings& viz, LogState& logs,
                          const FieldViews& fields, const BoundaryData& bd);

}  // namespace rv
