// Results of a running simulation: the output schedule, dump folders "./dump/%08d" (info.txt and
// raw little-endian double arrays), figure images "./figs/%08d.jpg" through a caller-supplied
// sink, and reading a dump back for a restart or the analysis mode (directly on the same grid,
// by interpolation from another grid or simulation mode).
// Depends on CaseParameters, VizSettings, the field views, the logs and base/files.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/ranks.h"

#include "case/case_parameters.h"
#include "case/viz_settings.h"
#include "output/dump_format.h"
#include "output/field_views.h"
#include "output/logs.h"

namespace rv {

// Saves the image of the simulation view; the desktop program reads back its window, the
// batch an off-screen rendering. Returns false when the image could not be written.
class FigureSink {
public:
    virtual ~FigureSink() = default;
    virtual bool saveFigure(const std::string& path, int quality) = 0;
};

inline constexpr int kFigureQuality = 80;

// Schedule of step ts. Nothing is written after latts or at the step a run restarted from;
// steps 0 and latts always write; nfig / nfile of 0 (or less) mean "never" otherwise.
bool outputsSkipped(const CaseParameters& cs, int ts);
bool isFigureStep(const CaseParameters& cs, int ts);
bool isDumpStep(const CaseParameters& cs, int ts);

// "./figs/%08d.jpg".
std::string figurePath(int ts);

// Writes the dump of step ts: the folder, then ufld, vfld, wfld, pfld, (rfld, tfld), yfld,
// (afld) and bc.raw from view 8, each through a temporary and a rename, then fields.xmf (an
// XDMF description of the raw files for visualisation tools) and info.txt last, so
// that a folder holding info.txt always holds a whole dump; then ./dump/fields.xmf, the
// collection of every dump. An older info.txt of the folder is removed first. Returns false
// when any file could not be written; `failure`, when given, names the first and its cause.
bool writeDump(const CaseParameters& cs, const FieldViews& fields, int ts, double time,
               WriteFailure* failure = nullptr);

// The part of every raw file this rank writes when the ranks of a run write a dump together:
// the values [begin, end) of each field (the rank's own planes).
struct DumpPart {
    RankComm* ranks = nullptr;
    std::size_t begin = 0, end = 0;
};

// writeDump by every rank of a run together (collective): the folder and the removal of the
// old info.txt by rank 0, then each raw file written by all ranks at once, every rank its part
// at its offset, into a temporary that rank 0 renames over the file (bc.raw too, from view 8,
// whose part every rank holds); then rank 0 writes fields.xmf and info.txt last. The files are those one process writes. Every
// rank returns rank 0's result and gets its failure.
bool writeDumpTogether(const CaseParameters& cs, const FieldViews& fields, int ts, double time,
                       const DumpPart& part, WriteFailure* failure = nullptr);

// Rewrites ./dump/fields.xmf (atomically): one temporal collection of every complete dump
// folder under ./dump, so that a reader opens the whole run as a time series.
bool writeRunXdmf(WriteFailure* failure = nullptr);

// A dump folder without info.txt (left by a run that was killed while writing it), renamed
// "./dump/%08d.incomplete" so that no search or restart ever takes it for a dump.
struct SetAsideDump {
    int step = 0;
    std::string from, to;  // `to` is empty when the rename failed
    int error = 0;         // errno of a failed rename
};
std::vector<SetAsideDump> setAsideIncompleteDumps();

// What one call of writeOutputs did.
struct OutputReport {
    bool logLine = false;   // a log writer was due
    bool vizSaved = false;
    bool figure = false;    // a figure was due
    bool figureFailed = false;
    bool dump = false;      // a dump was due
    bool dumpFailed = false;
    WriteFailure dumpFailure{};  // which file of the dump could not be written, and why
    std::vector<WriteFailure> logFailures;  // log files that could not be written
};

// All outputs due at step ts: the three logs, viz.txt, the figure (when figures is not null)
// and the dump (unless withDump is false: the ranks of a run write it together afterwards).
// Creates ./dump and ./figs when missing.
OutputReport writeOutputs(CaseParameters& cs, VizSettings& viz, LogState& logs,
                          const FieldViews& fields, int ts, double time, FigureSink* figures,
                          bool withDump = true);

// Reads the dump of step `number` into the fields: 1 on success, -1 (no field is changed) when
// dumpLoadProblem finds a problem with it. Sets `time` from info.txt, and cs.deltat unless the
// case fixes its step (cs.fixedTimeStep: deltat given in param.txt holds). Same mode and grid:
// read directly;
// otherwise interpolated onto the case's grid. A raw file that is missing is skipped.
int readDump(CaseParameters& cs, int number, const FieldViews& fields, double& time);

// Why readDump would refuse the dump of step `number`, in words for the user ("" when it
// loads): info.txt missing, damaged (a time step or time that is not finite and positive) or of
// another domain, or a raw file of the wrong size or holding values that are not finite.
std::string dumpLoadProblem(const CaseParameters& cs, int number);

// "%s/info.txt" of the dump of step k can be opened for reading.
bool dumpExists(int k);

}  // namespace rv
