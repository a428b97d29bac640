#include "output/dump.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/files.h"

namespace rv {

namespace {

// A raw file of a dump and the field view it holds.
struct RawFile {
    const char* name;
    int view;
    const char* quantity;  // name in fields.xmf
};

// The raw files of a mode and age setting, in the order they are written.
std::vector<RawFile> rawFilesFor(int cmode, bool age) {
    std::vector<RawFile> files = {{"ufld.raw", kViewU, "u"},
                                  {"vfld.raw", kViewV, "v"},
                                  {"wfld.raw", kViewW, "w"},
                                  {"pfld.raw", kViewP, "p"}};
    if (cmode == 1) {
        files.push_back({"rfld.raw", kViewRho, "rho"});
        files.push_back({"tfld.raw", kViewT, "T"});
    }
    files.push_back({"yfld.raw", kViewY, "massfr"});
    if (age) files.push_back({"afld.raw", kViewAge, "age"});
    return files;
}

std::vector<RawFile> rawFilesFor(const CaseParameters& cs) {
    return rawFilesFor(cs.cmode, cs.ageFlag != 0);
}

bool writeRaw(const std::string& path, const Field3D* field, WriteFailure& failure) {
    AtomicFile file(path);
    // An empty field leaves an empty file.
    if (field && !field->empty()) file.write(field->data, field->size() * sizeof(double));
    if (file.commit()) return true;
    if (!failure.failed()) failure = {path, file.error()};
    return false;
}

// Steps of the folders under ./dump named with eight digits, ascending.
std::vector<int> dumpFolderSteps() {
    std::vector<int> steps;
    for (const std::string& name : listDirectory("./dump"))
        if (name.size() == 8 && name.find_first_not_of("0123456789") == std::string::npos)
            steps.push_back(std::atoi(name.c_str()));
    return steps;
}

// The files of the dump of `step` that exist, with their names in the collection.
std::vector<XdmfField> storedFiles(int step, const DumpInfo& info) {
    const std::string folder = dumpFolder(step);
    std::vector<XdmfField> files;
    for (const RawFile& raw : rawFilesFor(info.cmode, true))
        if (fileSize(folder + "/" + raw.name) > 0) files.push_back({raw.quantity, raw.name});
    if (fileSize(folder + "/bc.raw") > 0) files.push_back({"bc", "bc.raw"});
    return files;
}

// Reads exactly `count` doubles; false on a short read.
bool readRaw(const std::string& path, std::vector<double>& values, std::size_t count) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    values.resize(count);
    const bool ok = std::fread(values.data(), sizeof(double), count, f) == count;
    std::fclose(f);
    return ok;
}

// Values [begin, end) of a raw file straight into out + begin.
bool readRawPart(const std::string& path, double* out, std::size_t begin, std::size_t end) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const std::size_t count = end - begin;
    const bool ok = fseeko(f, static_cast<off_t>(begin * sizeof(double)), SEEK_SET) == 0 &&
                    std::fread(out + begin, sizeof(double), count, f) == count;
    std::fclose(f);
    return ok;
}

}  // namespace

bool outputsSkipped(const CaseParameters& cs, int ts) {
    return ts > cs.latts || (cs.sts > 0 && ts == cs.sts);
}

bool isFigureStep(const CaseParameters& cs, int ts) {
    return ts == 0 || ts == cs.latts || (cs.nfig > 0 && ts % cs.nfig == 0);
}

bool isDumpStep(const CaseParameters& cs, int ts) {
    return ts == 0 || ts == cs.latts || (cs.nfile > 0 && ts % cs.nfile == 0);
}

std::string figurePath(int ts) {
    char name[40];
    std::snprintf(name, sizeof name, "./figs/%08d.jpg", ts);
    return name;
}

bool writeDump(const CaseParameters& cs, const FieldViews& fields, int ts, double time,
               WriteFailure* failure) {
    WriteFailure first;
    const bool ok = [&] {
        const std::string folder = dumpFolder(ts);
        if (!makeDirectories(folder, &first)) return false;
        const std::string infoPath = folder + "/info.txt";
        // Until the new info.txt is in place the folder does not count as a dump.
        std::remove(infoPath.c_str());
        bool written = true;
        std::vector<XdmfField> described;
        for (const RawFile& raw : rawFilesFor(cs)) {
            written = writeRaw(folder + "/" + raw.name, fields[raw.view], first) && written;
            if (fields.has(raw.view)) described.push_back({raw.quantity, raw.name});
        }
        written = writeRaw(folder + "/bc.raw", fields[kViewDisplay], first) && written;
        if (fields.has(kViewDisplay)) described.push_back({"bc", "bc.raw"});
        if (!written) return false;
        const DumpInfo info = dumpInfoFor(cs, cs.deltat, time);
        // The descriptions are extra: a dump stays a dump without them.
        writeFileAtomic(folder + "/fields.xmf", formatDumpXdmf(info, cs, described));
        if (!writeFileAtomic(infoPath, formatDumpInfo(info), &first)) return false;
        writeRunXdmf();
        return true;
    }();
    if (!ok && failure) *failure = first;
    return ok;
}

bool writeDumpTogether(const CaseParameters& cs, const FieldViews& fields, int ts, double time,
                       const DumpPart& part, WriteFailure* failure) {
    RankComm& ranks = *part.ranks;
    const bool leader = ranks.leader();
    WriteFailure first;
    const std::string folder = dumpFolder(ts);
    const std::string infoPath = folder + "/info.txt";
    bool ok = true;
    if (leader) {
        ok = makeDirectories(folder, &first);
        // Until the new info.txt is in place the folder does not count as a dump.
        if (ok) std::remove(infoPath.c_str());
    }
    ok = ranks.broadcast(ok ? 1 : 0, 0) != 0;
    if (ok) {
        // The temporaries are named after rank 0's process, as a file one process writes.
        const std::string suffix = ".tmp" + std::to_string(ranks.broadcast(int(::getpid()), 0));
        std::vector<XdmfField> described;
        std::vector<RawFile> files = rawFilesFor(cs);
        files.push_back({"bc.raw", kViewDisplay, "bc"});
        for (const RawFile& raw : files) {
            const Field3D* f = fields[raw.view];
            const bool has = f && !f->empty();
            const std::string path = folder + "/" + raw.name, temp = path + suffix;
            const int error =
                ranks.writeParts(temp, has ? f->data + part.begin : nullptr, part.begin,
                                 has ? part.end - part.begin : 0);
            if (error != 0) {
                if (!first.failed()) first = {path, error};
                ok = false;
                if (leader) std::remove(temp.c_str());
                continue;
            }
            if (leader && std::rename(temp.c_str(), path.c_str()) != 0) {
                if (!first.failed()) first = {path, errno};
                ok = false;
                std::remove(temp.c_str());
            }
            if (fields.has(raw.view)) described.push_back({raw.quantity, raw.name});
        }
        if (leader) {
            if (ok) {
                const DumpInfo info = dumpInfoFor(cs, cs.deltat, time);
                // The descriptions are extra: a dump stays a dump without them.
                writeFileAtomic(folder + "/fields.xmf", formatDumpXdmf(info, cs, described));
                ok = writeFileAtomic(infoPath, formatDumpInfo(info), &first);
                if (ok) writeRunXdmf();
            }
        }
        ok = ranks.broadcast(ok ? 1 : 0, 0) != 0;
    }
    // Rank 0's account of the first failure, for whichever rank reports it.
    first.path = ranks.broadcast(first.path, 0);
    first.error = ranks.broadcast(first.error, 0);
    if (!ok && failure) *failure = first;
    return ok;
}

bool writeRunXdmf(WriteFailure* failure) {
    std::vector<XdmfDump> dumps;
    for (const int step : dumpFolderSteps()) {
        const std::optional<std::string> text = readFile(dumpFolder(step) + "/info.txt");
        const std::optional<DumpInfo> info = text ? parseDumpInfo(*text) : std::nullopt;
        if (!info) continue;
        dumps.push_back({step, *info, storedFiles(step, *info)});
    }
    return writeFileAtomic("./dump/fields.xmf", formatRunXdmf(dumps), failure);
}

std::vector<SetAsideDump> setAsideIncompleteDumps() {
    std::vector<SetAsideDump> moved;
    for (const int step : dumpFolderSteps()) {
        if (dumpExists(step)) continue;
        const std::string folder = dumpFolder(step);
        std::string target = folder + ".incomplete";
        for (int n = 2; fileExists(target); ++n) target = folder + ".incomplete" + std::to_string(n);
        SetAsideDump entry{step, folder, target, 0};
        if (std::rename(folder.c_str(), target.c_str()) != 0) {
            entry.error = errno;
            entry.to.clear();
        }
        moved.push_back(entry);
    }
    if (!moved.empty()) writeRunXdmf();
    return moved;
}

OutputReport writeOutputs(CaseParameters& cs, VizSettings& viz, LogState& logs,
                          const FieldViews& fields, int ts, double time, FigureSink* figures,
                          bool withDump) {
    OutputReport report;
    if (outputsSkipped(cs, ts)) return report;
    // Each writer runs; any of them writing also saves the settings.
    const bool probe = writeProbeLog(cs, viz, logs, fields, ts, time);
    const bool force = writeForceLog(cs, viz, logs, ts, time);
    const bool heat = writeHeatLossLog(cs, viz, logs, ts, time);
    report.logLine = probe || force || heat;
    report.logFailures = std::move(logs.failures);
    logs.failures.clear();
    report.figure = isFigureStep(cs, ts);
    report.dump = isDumpStep(cs, ts);
    if (report.logLine || report.figure || report.dump) {
        vizFile(cs, viz, 1);
        report.vizSaved = true;
    }
    if (report.figure && figures) {
        makeDirectories("./figs");
        report.figureFailed = !figures->saveFigure(figurePath(ts), kFigureQuality);
    }
    if (report.dump && withDump)
        report.dumpFailed = !writeDump(cs, fields, ts, time, &report.dumpFailure);
    return report;
}

bool dumpExists(int k) {
    const std::string path = dumpFolder(k) + "/info.txt";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

namespace {

std::string format(const char* fmt, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// A stored grid beyond any array this program allocates is not a dump of it.
constexpr int kMaxExtent = 1 << 20;

// Index of the first value that is not finite in a raw file of `count` doubles, or -1; -2 when
// the file cannot be read whole.
long long firstNonFinite(const std::string& path, std::size_t count) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -2;
    std::vector<double> chunk(1 << 16);
    std::size_t done = 0;
    long long found = -1;
    while (done < count && found < 0) {
        const std::size_t n = std::min(chunk.size(), count - done);
        if (std::fread(chunk.data(), sizeof(double), n, f) != n) {
            found = -2;
            break;
        }
        for (std::size_t m = 0; m < n; ++m)
            if (!std::isfinite(chunk[m])) {
                found = static_cast<long long>(done + m);
                break;
            }
        done += n;
    }
    std::fclose(f);
    return found;
}

// What stands in the way of loading the dump of step `number` ("" when nothing): info.txt, the
// extents, and every raw file of the case's mode that is present (with a non-empty field of
// `fields` when given): its size and its values. Fills `info` and `present` on success.
std::string checkDump(const CaseParameters& cs, int number, const FieldViews* fields,
                      DumpInfo& info, std::vector<RawFile>& present) {
    const std::string folder = dumpFolder(number);
    const std::optional<std::string> text = readFile(folder + "/info.txt");
    if (!text) return folder + "/info.txt cannot be opened";
    const std::optional<DumpInfo> parsed = parseDumpInfo(*text);
    if (!parsed) return folder + "/info.txt is not the seven lines of a dump";
    info = *parsed;
    if (std::string why = dumpInfoProblem(info); !why.empty())
        return folder + "/info.txt is damaged: " + why;
    if (!extentsMatch(info, cs)) return folder + " covers another domain than the case";
    if (info.nx > kMaxExtent || info.ny > kMaxExtent || info.nz > kMaxExtent)
        return format("%s/info.txt gives a mesh of %d x %d x %d nodes, beyond any grid",
                      folder.c_str(), info.nx, info.ny, info.nz);
    const std::size_t storedCount = static_cast<std::size_t>(info.nx) *
                                    static_cast<std::size_t>(info.ny) *
                                    static_cast<std::size_t>(info.nz);
    present.clear();
    for (const RawFile& raw : rawFilesFor(cs)) {
        if (fields) {
            Field3D* field = (*fields)[raw.view];
            if (!field || field->empty()) continue;
        }
        const std::string path = folder + "/" + raw.name;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) continue;
        std::fclose(f);
        if (fileSize(path) != static_cast<std::int64_t>(storedCount * sizeof(double)))
            return format("%s does not hold %d x %d x %d doubles (the grid of its info.txt); it "
                          "is truncated or from another run",
                          path.c_str(), info.nx, info.ny, info.nz);
        const long long bad = firstNonFinite(path, storedCount);
        if (bad == -2) return path + " cannot be read whole";
        if (bad >= 0) {
            const long long i = bad % info.nx, j = bad / info.nx % info.ny;
            const long long k = bad / (static_cast<long long>(info.nx) * info.ny);
            return format("%s holds a value that is not a finite number (NaN or infinite) at "
                          "node (%lld, %lld, %lld); the run that wrote it had diverged",
                          path.c_str(), i, j, k);
        }
        present.push_back(raw);
    }
    return {};
}

}  // namespace

std::string dumpLoadProblem(const CaseParameters& cs, int number) {
    DumpInfo info;
    std::vector<RawFile> present;
    return checkDump(cs, number, nullptr, info, present);
}

int readDump(CaseParameters& cs, int number, const FieldViews& fields, double& time) {
    DumpInfo info;
    std::vector<RawFile> present;
    if (!checkDump(cs, number, &fields, info, present).empty()) return -1;
    // The stored step lets an adaptive run continue smoothly; a step fixed in param.txt holds.
    if (!cs.fixedTimeStep) cs.deltat = info.deltat;
    time = info.time;
    const std::size_t storedCount = static_cast<std::size_t>(info.nx) *
                                    static_cast<std::size_t>(info.ny) *
                                    static_cast<std::size_t>(info.nz);
    const bool sameGrid =
        info.cmode == cs.cmode && info.nx == cs.nx && info.ny == cs.ny && info.nz == cs.nz;

    // One file at a time through one buffer; sizes and values are known to be sound, so only an
    // I/O error during the read can stop the load part-way.
    // A field that stores part of the grid (a rank's slab) reads only its stored elements.
    std::vector<double> values, whole;
    for (const RawFile& raw : present) {
        const std::string folder = dumpFolder(number);
        Field3D& field = *fields[raw.view];
        if (sameGrid && !field.whole()) {
            if (!readRawPart(folder + "/" + raw.name, field.data, field.storedBegin(),
                             field.storedEnd()))
                return -1;
            continue;
        }
        if (!readRaw(folder + "/" + raw.name, values, storedCount)) return -1;
        if (sameGrid) {
            std::memcpy(field.data, values.data(), storedCount * sizeof(double));
        } else if (field.whole()) {
            interpolateStoredField(values, info, cs, field.data);
        } else {
            whole.resize(field.size());
            interpolateStoredField(values, info, cs, whole.data());
            std::memcpy(field.data + field.storedBegin(), whole.data() + field.storedBegin(),
                        (field.storedEnd() - field.storedBegin()) * sizeof(double));
        }
    }
    return 1;
}

}  // namespace rv
